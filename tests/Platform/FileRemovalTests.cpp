/*
 * Checks that removal takes away a file or a link itself but leaves folders and link targets
 * alone, comparing the returned answer with what is then on disk.
 */
#include "Platform/FileRemoval.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace vantle::FileRemovalTests {

namespace {

using test::TemporaryFolder;
namespace fs = std::filesystem;

// A folder standing where a file is expected (a record that could not be written) stays.
TEST(FileRemoval, RemovesFilesButNeverFolders) {
    TemporaryFolder folder;
    test::writeFile(folder / "file", "x");
    fs::create_directory(folder / "empty");
    // The answer and the outcome are separate: for a missing path nothing was removed, yet the
    // entry is gone.
    struct Case {
        fs::path path;
        bool removed;
        bool gone;
    };
    for (const auto& c : std::vector<Case>{{folder / "file", true, true},
                                           {folder / "empty", false, false},
                                           {folder / "missing", false, true}}) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(FileRemoval::remove(c.path), c.removed);
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.path)), c.gone);
    }
}

TEST(FileRemoval, RemovesALinkButNotWhatItLedTo) {
    TemporaryFolder folder;
    test::writeFile(folder / "target", "kept");
    fs::create_symlink(folder / "target", folder / "link");
    EXPECT_TRUE(FileRemoval::remove(folder / "link"));
    // The status is taken of the link itself; following it would report a leftover link as absent
    // if its target had been deleted instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
    EXPECT_EQ(test::readFile(folder / "target"), "kept");
}

} // namespace
} // namespace vantle::FileRemovalTests
