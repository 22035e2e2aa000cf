#include "Platform/RegularFile.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace vantle::RegularFileTests {
namespace {

using test::TemporaryFolder;

// Where a path really leads comes from the opened file, every link on the way resolved, the last one
// and one leading out of the folder too; what is not a regular file is refused, a pipe without
// waiting for a writer.
TEST(RegularFile, OpensRegularFilesAndTellsWhereTheyReallyAre) {
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const auto real = std::filesystem::canonical(folder.path());
    const auto realElsewhere = std::filesystem::canonical(elsewhere.path());
    std::filesystem::create_directory(folder / "inner");
    test::writeFile(folder / "inner" / "file", "inner");
    test::writeFile(elsewhere / "file", "elsewhere");
    std::filesystem::create_directory_symlink("inner", folder / "linkedFolder");
    std::filesystem::create_symlink(folder / "inner" / "file", folder / "linkedFile");
    std::filesystem::create_symlink(elsewhere / "file", folder / "out");
    std::filesystem::create_symlink("missing", folder / "dangling");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    struct Case {
        std::filesystem::path path;
        std::filesystem::path realPath; // empty when refused
        std::string bytes;
        std::errc refused{};
    };
    const std::vector<Case> cases{
        {folder / "inner" / "file", real / "inner" / "file", "inner"},
        {folder / "linkedFolder" / "file", real / "inner" / "file", "inner"},
        {folder / "linkedFile", real / "inner" / "file", "inner"},
        {folder / "linkedFolder" / ".." / "inner" / "file", real / "inner" / "file", "inner"},
        {folder / "inner" / "." / "file", real / "inner" / "file", "inner"},
        {folder / "inner" / ".." / "inner" / "file", real / "inner" / "file", "inner"},
        {folder.path().string() + "//inner//file", real / "inner" / "file", "inner"},
        {folder / "out", realElsewhere / "file", "elsewhere"},
        {folder / "linkedFolder", {}, {}, std::errc::is_a_directory},
        {folder / "pipe", {}, {}, std::errc::invalid_argument},
        {"/dev/null", {}, {}, std::errc::invalid_argument},
        {folder / "missing", {}, {}, std::errc::no_such_file_or_directory},
        {folder / "dangling", {}, {}, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto opened = RegularFile::open(c.path);
        if (!c.realPath.empty()) {
            ASSERT_TRUE(opened);
            // As text: paths that differ only in repeated separators compare equal.
            EXPECT_EQ(opened->realPath().value().native(), c.realPath.native());
            EXPECT_EQ(opened->read(), c.bytes);
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), c.refused);
        }
    }
}

// Everything is read from the file that was opened: another file put at its path meanwhile is not read.
// Reached through a link, the file is found where it went; reached through none, its path is where it
// lay when opened, and no lookup is made.
TEST(RegularFile, ReadsTheFileOpenedNotOneMovedInAtItsPath) {
    TemporaryFolder temporary;
    const auto folder = std::filesystem::canonical(temporary.path());
    std::filesystem::create_directory_symlink(folder, folder / "link");
    struct Case {
        std::filesystem::path opened;
        std::filesystem::path realPath;
    };
    const std::vector<Case> cases{
        {folder / "file", folder / "file"},
        {folder / "link" / "file", folder / "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened.string());
        test::writeFile(folder / "file", "opened");
        test::writeFile(folder / "other", "moved in");
        const auto opened = RegularFile::open(c.opened);
        ASSERT_TRUE(opened);
        std::filesystem::rename(folder / "file", folder / "kept");
        std::filesystem::rename(folder / "other", folder / "file");

        EXPECT_EQ(opened->read(), "opened");
        EXPECT_EQ(opened->realPath(), c.realPath);
        const auto inMemory = opened->readInMemory();
        ASSERT_TRUE(inMemory);
        // On tmpfs nothing is read without possibly waiting; what is read is the opened file's.
        if (*inMemory) {
            EXPECT_EQ(**inMemory, "opened");
        }
    }
}

// Refusing a final link, a link at the end of the path is not opened whatever it leads to, while links
// on the way to the file still are followed.
TEST(RegularFile, RefusesALinkAtTheEndOfThePathWhenAsked) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "inner");
    test::writeFile(folder / "inner" / "file", "inner");
    std::filesystem::create_directory_symlink("inner", folder / "linkedFolder");
    std::filesystem::create_symlink(folder / "inner" / "file", folder / "linkedFile");
    std::filesystem::create_symlink("missing", folder / "dangling");
    struct Case {
        std::filesystem::path path;
        std::optional<std::errc> refused;
    };
    const std::vector<Case> cases{
        {folder / "inner" / "file", std::nullopt},
        {folder / "linkedFolder" / "file", std::nullopt},
        {folder / "linkedFile", std::errc::too_many_symbolic_link_levels},
        {folder / "dangling", std::errc::too_many_symbolic_link_levels},
        {folder / "linkedFolder", std::errc::too_many_symbolic_link_levels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto opened = RegularFile::open(c.path, RegularFile::FinalLink::refused);
        if (c.refused) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), *c.refused);
        } else {
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->read(), "inner");
            EXPECT_EQ(opened->openedSize(), 5u);
        }
    }
}

} // namespace
} // namespace vantle::RegularFileTests
