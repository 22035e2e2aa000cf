#include "Platform/FileContents.h"
#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace vantle::FileContentsTests {
namespace {

using test::TemporaryFolder;

TEST(FileContents, ReadsRegularFilesOnly) {
    TemporaryFolder folder;
    const std::string bytes("one\0two\n", 8);
    test::writeFile(folder / "file", bytes);
    test::writeFile(folder / "empty", "");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(FileContents::read(folder / "file"), bytes);
    EXPECT_EQ(FileContents::read(folder / "empty"), "");
    EXPECT_EQ(FileContents::read(folder.path()).error(), std::errc::is_a_directory);
    EXPECT_EQ(FileContents::read(folder / "pipe").error(), std::errc::invalid_argument);
    const auto missing = FileContents::read(folder / "missing");
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(missing.error().operation, "open(" + (folder / "missing").string() + ")");
    EXPECT_EQ(missing.error().systemWords(), "파일이나 폴더가 없어요");
    EXPECT_FALSE(FileContents::read(pathFromUTF8("/proc/self/stat"))->empty());
}

// A file just written is in the page cache, so it reads whole from memory, also when it spans pages;
// what `read` refuses is refused alike, as an error and not as bytes out of memory.
TEST(FileContents, ReadsFromMemoryWhatReadReadsAndRefusesAlike) {
    TemporaryFolder folder;
    struct statfs system {};
    ASSERT_EQ(::statfs(folder.path().c_str(), &system), 0);
    if (system.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is on tmpfs, which never reads without possibly waiting";
    test::writeFile(folder / "empty", "");
    test::writeFile(folder / "small", std::string("one\0two\n", 8));
    test::writeFile(folder / "page", std::string(4096, 'p'));
    test::writeFile(folder / "pages", std::string(70001, 'x'));
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    for (const char* name : {"empty", "small", "page", "pages", "pipe", "missing", ""}) {
        SCOPED_TRACE(name);
        const auto file = folder / name;
        const auto inMemory = FileContents::readInMemory(file);
        const auto read = FileContents::read(file);
        if (read) {
            EXPECT_EQ(inMemory.value(), std::optional(*read));
        } else {
            EXPECT_EQ(inMemory.error().operation, read.error().operation);
            EXPECT_EQ(inMemory.error().code, read.error().code);
        }
    }
    // A file whose size says nothing about its bytes is never taken for an empty one.
    EXPECT_NE(FileContents::readInMemory(pathFromUTF8("/proc/self/stat")).value(), std::optional<std::string>(""));
}

} // namespace
} // namespace vantle::FileContentsTests
