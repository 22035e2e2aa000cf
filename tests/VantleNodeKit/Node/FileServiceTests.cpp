/*
 * Runs FileService against a real folder tree built afresh for each fixture test, and against a
 * few system files. The tree puts a root beside siblings with similar names and fills it with
 * links that lead inside, outside and nowhere, so that the same paths can be tried against
 * resolving, opening, listing, writing and making folders. Writes are checked by reading the disk
 * back, and failures mostly go through one helper that compares the whole error. An expected error
 * is either a refusal from the service's own enum or a system error that names the failed call
 * together with its path.
 */
#include "Platform/posix/DescriptorNumber.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/FileService.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle::FileServiceTests {

namespace {

namespace fs = std::filesystem;
using Refusal = FileService::Failure;

using test::readFile;
using test::writeFile;

// The expected text holds the function's name with the full path in brackets, as in
// "mkdir(.../root/made)", so the tests below spell out both.
SystemError failedCall(std::string call, std::errc code) {
    return SystemError::ofKind(std::move(call), code);
}

// A root folder with a file, a sub-folder and links in and out, beside a sibling whose name
// extends the root's and another that differs only in case.
class FileServiceTest : public testing::Test {
protected:
    // Clears the folder first, because a run that died before TearDown may have left one under the
    // same name.
    void SetUp() override {
        fs::remove_all(base);
        fs::create_directories(base / "root" / "docs");
        // A check that only compares the beginning of the strings would take "rootx" for something
        // inside "root".
        fs::create_directories(base / "rootx");
        fs::create_directories(base / "Root");
        writeFile(base / "root" / "docs" / "note.txt", "hello");
        writeFile(base / "rootx" / "secret.txt", "no");
        fs::create_symlink(base / "root" / "docs", base / "root" / "inside");
        fs::create_symlink(base / "rootx", base / "root" / "outside");
        // The target is inside the root but is never created; making a symbolic link does not need
        // its target to exist.
        fs::create_symlink(base / "root" / "missing-target", base / "root" / "dangling");
    }
    void TearDown() override { fs::remove_all(base); }

    std::string path(const std::string& relative) const { return (base / relative).string(); }

    // The process number and the test's name keep tests that run at the same time out of each
    // other's folders. It must stay declared above `files`, whose initializer reads it.
    const fs::path base =
        fs::temp_directory_path() / ("file-service-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Members are built before SetUp runs, so on a fresh start the service is given its root
    // before that folder exists.
    const FileService files{{(base / "root").string()}};
};

// The ASSERT leaves only this helper, not the calling test, but it keeps error() from being read
// on a result that holds a value.
template <class T>
void expectFailure(const FileService::Result<T>& result, const FileService::Error& expected) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected) << result.error().message();
}

} // namespace

TEST_F(FileServiceTest, ResolvesOnlyPathsThatEndInsideARoot) {
    struct Case {
        std::string path;
        // The resolved path when the case should succeed, or the reason when it should be refused.
        std::variant<std::string, Refusal> expected;
    };
    const std::string inRoot = path("root");
    // Climbing is judged by where the path ends: "root/docs/../docs" stays inside, while
    // "root/docs/../../rootx" goes up twice and lands in the sibling. A link is judged by its
    // target, except that a dangling one resolves to its own path. The last row passes its length,
    // 18, so that the null byte and the 12 characters after it stay in the string; without the
    // length it would end at "/docs" and be a good path.
    const std::vector<Case> table{
        {path("root"), inRoot},
        {path("root/"), inRoot},
        {path("root//docs/./note.txt"), inRoot + "/docs/note.txt"},
        {path("root/docs/../docs/note.txt"), inRoot + "/docs/note.txt"},
        {path("root/new-file.txt"), inRoot + "/new-file.txt"},
        {path("root/inside/note.txt"), inRoot + "/docs/note.txt"},
        {path("root/dangling"), inRoot + "/dangling"},
        {path("root/../rootx/secret.txt"), Refusal::outsideRoots},
        {path("root/docs/../../rootx"), Refusal::outsideRoots},
        {path("rootx/secret.txt"), Refusal::outsideRoots},
        {path("Root"), Refusal::outsideRoots},
        {path("root/outside/secret.txt"), Refusal::outsideRoots},
        {path("root/outside"), Refusal::outsideRoots},
        {"/", Refusal::outsideRoots},
        {"relative/path", Refusal::notAbsolute},
        {"", Refusal::notAbsolute},
        {"C:/Users", Refusal::notAbsolute},
        {"\\\\server\\share", Refusal::notAbsolute},
        {path("root") + std::string("/docs\0/../../rootx", 18), Refusal::notAbsolute},
    };
    for (const Case& test : table) {
        SCOPED_TRACE(test.path);
        const auto resolved = files.resolve(test.path);
        if (const auto* expected = std::get_if<std::string>(&test.expected)) {
            ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
            EXPECT_EQ(*resolved, *expected);
        } else {
            expectFailure(resolved, std::get<Refusal>(test.expected));
        }
    }
}

TEST_F(FileServiceTest, RootsAreAbsoluteResolvedAndListedOnce) {
    // The working folder belongs to the whole process, so it is put back before the checks, and
    // only the constructor sees `base` as current. The relative "root" depends on that.
    const fs::path previous = fs::current_path();
    fs::current_path(base);
    const FileService roots(
        {"root", path("root/"), path("root/inside/.."), path("Root"), path("root/inside")});
    fs::current_path(previous);
    // Five roots go in and three come out, in order of first appearance: the first three are
    // spellings of "root", "Root" stays apart because case counts, and the link "inside" is listed
    // as the folder it leads to.
    EXPECT_EQ(roots.roots(), (std::vector<std::string>{path("root"), path("Root"), path("root/docs")}));
    EXPECT_EQ(FileService::defaultRoots().back(), "/");
}

TEST_F(FileServiceTest, OpensRegularFilesOnlyAndNeverPastTheLimit) {
    const auto note = files.open(path("root/docs/note.txt"));
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->size, 5u);
    EXPECT_EQ(note->contentType, "text/plain; charset=utf-8");
    // Zeroed and longer than the file, so a null follows the five bytes read and ends the string
    // compared below.
    char bytes[16] = {};
    EXPECT_EQ(::read(descriptorOf(note->file), bytes, sizeof bytes), 5);
    EXPECT_EQ(std::string(bytes), "hello");

    // Sparse: the size without the disk space.
    for (const auto& [name, size] : {std::pair{"exact.bin", FileService::defaultMaxReadBytes},
                                     std::pair{"over.bin", FileService::defaultMaxReadBytes + 1}}) {
        writeFile(base / "root" / name, "");
        ASSERT_EQ(::truncate(path(std::string("root/") + name).c_str(), static_cast<off_t>(size)), 0);
    }
    // The limit is inclusive: a file of exactly that size opens, and one byte more is refused.
    const auto exact = files.open(path("root/exact.bin"));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size, FileService::defaultMaxReadBytes);
    EXPECT_EQ(exact->contentType, "application/octet-stream");
    expectFailure(files.open(path("root/over.bin")), Refusal::tooLarge);

    // Opening a pipe for reading normally waits for a writer, and there is none here, so an open
    // that waited would hang the test.
    ASSERT_EQ(::mkfifo(path("root/pipe").c_str(), 0600), 0);
    expectFailure(files.open(path("root/pipe")), Refusal::notFound);
    expectFailure(files.open(path("root/missing.txt")), Refusal::notFound);
    expectFailure(files.open(path("root/dangling")), Refusal::notFound);
    // A folder comes back as a system error that names the path, unlike the pipe above, which
    // counts as not found.
    expectFailure(files.open(path("root/docs")),
                  failedCall("read(" + path("root/docs") + ")", std::errc::is_a_directory));
    expectFailure(files.open(path("rootx/secret.txt")), Refusal::outsideRoots);
}

TEST_F(FileServiceTest, ListsFoldersFirstWithSizesForFilesOnly) {
    writeFile(base / "root" / "b.txt", "12345");
    const auto listed = files.list(path("root"));
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> names;
    for (const WireFileEntry& entry : *listed)
        names.push_back(entry.name);
    // Only the real folder comes first. The links to folders are sorted by name among the files,
    // so "inside" and "outside" follow "b.txt" and "dangling".
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "b.txt", "dangling", "inside", "outside"}));
    const WireFileEntry& docs = listed->at(0);
    EXPECT_TRUE(docs.isDirectory);
    EXPECT_EQ(docs.path, path("root/docs"));
    EXPECT_EQ(docs.size, std::nullopt);
    EXPECT_TRUE(docs.modifiedAt.has_value());
    const WireFileEntry& file = listed->at(1);
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.size, 5);
    // A link to a folder is not browsed into, and has no size; one that points nowhere has no details.
    EXPECT_FALSE(listed->at(3).isDirectory);
    EXPECT_EQ(listed->at(3).size, std::nullopt);
    EXPECT_EQ(listed->at(2).modifiedAt, std::nullopt);

    expectFailure(files.list(path("rootx")), Refusal::outsideRoots);
    expectFailure(files.list(path("root/outside")), Refusal::outsideRoots);
    // Only the fact of failure is checked here, not which error it is.
    EXPECT_FALSE(files.list(path("root/missing")).has_value());
}

TEST(FileService, SystemFilesThatClaimNoSizeAreBoundedToo) {
    // The second argument lowers the read limit to 16 bytes. A look at the reported size alone
    // could not enforce it on such files, since a reported 0 passes any limit.
    const FileService system({"/dev", "/proc"}, 16);
    expectFailure(system.open("/dev/zero"), Refusal::notFound);
    expectFailure(system.open("/dev/null"), Refusal::notFound);
    // Holds far more than 16 bytes but reports a size of 0, and its reader takes no more than that.
    const auto status = system.open("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->size, 0u);
}

TEST_F(FileServiceTest, WritesReplaceFilesInFoldersThatExist) {
    ASSERT_TRUE(files.write(path("root/docs/new.txt"), "fresh").has_value());
    EXPECT_EQ(readFile(base / "root" / "docs" / "new.txt"), "fresh");
    // The path goes through a link to a folder, so the write lands in "docs", where the link
    // leads. A link in the last place is treated differently, as the next step shows.
    ASSERT_TRUE(files.write(path("root/inside/note.txt"), "changed").has_value());
    EXPECT_EQ(readFile(base / "root" / "docs" / "note.txt"), "changed");

    // The link itself is replaced; nothing appears where it pointed.
    ASSERT_TRUE(files.write(path("root/dangling"), "x").has_value());
    EXPECT_FALSE(fs::exists(base / "root" / "missing-target"));
    EXPECT_EQ(readFile(base / "root" / "dangling"), "x");

    expectFailure(files.write(path("root/outside/secret.txt"), "x"), Refusal::outsideRoots);
    // The call names a temporary file beside the target; the device is shown the error's words in Korean.
    const auto noFolder = files.write(path("root/no-folder/file.txt"), "x");
    ASSERT_FALSE(noFolder.has_value());
    EXPECT_EQ(noFolder.error().message(), "파일이나 폴더가 없어요");
    // Makes sure that the refused write above left the file behind the link as it was.
    EXPECT_EQ(readFile(base / "rootx" / "secret.txt"), "no");
}

TEST_F(FileServiceTest, MakesExactlyTheFolderAsked) {
    ASSERT_TRUE(files.makeDirectory(path("root/made")).has_value());
    EXPECT_TRUE(fs::is_directory(base / "root" / "made"));
    // A second request for the same folder is an error, not a quiet success as with
    // create_directories.
    expectFailure(files.makeDirectory(path("root/made")),
                  failedCall("mkdir(" + path("root/made") + ")", std::errc::file_exists));
    // Missing parents are not made along the way: "a" does not exist, so "a/b" fails.
    expectFailure(files.makeDirectory(path("root/a/b")),
                  failedCall("mkdir(" + path("root/a/b") + ")", std::errc::no_such_file_or_directory));
    expectFailure(files.makeDirectory(path("rootx/made")), Refusal::outsideRoots);
}

// The case of the extension does not matter. A name without one counts as text, and a dot in a
// folder's name is no extension, so "/a.b/x" is text as well.
TEST(FileService, ContentTypeFollowsTheExtension) {
    const std::vector<std::pair<std::string, std::string>> table{
        {"/a/photo.PNG", "image/png"},
        {"/a/photo.JPG", "image/jpeg"},
        {"/a/x.jpeg", "image/jpeg"},
        {"/a/x.svg", "image/svg+xml"},
        {"/a/x.heic", "image/heic"},
        {"/a/x.pdf", "application/pdf"},
        {"/a/x.json", "application/json"},
        {"/a/Makefile", "text/plain; charset=utf-8"},
        {"/a/x.cpp", "text/plain; charset=utf-8"},
        {"/a/x.sql", "text/plain; charset=utf-8"},
        {"/a/x.zip", "application/octet-stream"},
        {"/a.b/x", "text/plain; charset=utf-8"},
    };
    for (const auto& [path, type] : table) {
        EXPECT_EQ(FileService::contentType(path), type) << path;
    }
}

// The messages are compared word for word, so rewording one in the service means changing it here
// too.
TEST(FileService, FailuresSpeakToTheUser) {
    EXPECT_EQ(FileService::Error(Refusal::notAbsolute).message(), "절대 경로가 아니에요");
    EXPECT_EQ(FileService::Error(Refusal::outsideRoots).message(), "허용한 폴더 밖이에요");
    EXPECT_EQ(FileService::Error(Refusal::tooLarge).message(), "파일이 너무 커요");
    EXPECT_EQ(FileService::Error(Refusal::notFound).message(), "파일이 없어요");
}

} // namespace vantle::FileServiceTests
