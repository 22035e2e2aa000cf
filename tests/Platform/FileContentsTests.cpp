#include "Platform/FileContents.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantle {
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
    EXPECT_EQ(missing.error().message(), "No such file or directory");
    EXPECT_FALSE(FileContents::read("/proc/self/stat")->empty());
}

} // namespace
} // namespace vantle
