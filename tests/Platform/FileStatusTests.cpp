/*
 * Builds files, folders and links in a temporary folder and checks what is told of them: kind,
 * size, owner, time of last change and whether they can be started. The same path is asked about
 * in two ways, as the entry itself and as what it leads to, and the two answers differ only for
 * links.
 */
#include "Platform/FileStatus.h"
#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace vantle::FileStatusTests {
namespace {

using test::TemporaryFolder;
namespace fs = std::filesystem;

// A link is described as a link only when the entry itself is asked for; otherwise what it leads to
// is, and a link leading nowhere is then missing.
TEST(FileStatus, TellsTheKindSizeAndOwnerOfAnEntryOrOfWhatItLeadsTo) {
    TemporaryFolder folder;
    test::writeFile(folder / "file", "12345");
    fs::create_directory(folder / "inner");
    fs::create_symlink(folder / "file", folder / "linkedFile");
    // The relative target is resolved from the link's own folder, where nothing of that name is
    // made.
    fs::create_symlink("missing", folder / "dangling");
    struct Case {
        fs::path path;
        std::optional<FileStatus::Kind> followed; // none: missing
        FileStatus::Kind entry;
        // Compared only where the followed kind is regular; the zeros of folders, devices and the
        // dangling link are not checked.
        std::uint64_t size;
    };
    const std::vector<Case> cases{
        {folder / "file", FileStatus::Kind::regular, FileStatus::Kind::regular, 5},
        {folder / "inner", FileStatus::Kind::folder, FileStatus::Kind::folder, 0},
        {folder / "linkedFile", FileStatus::Kind::regular, FileStatus::Kind::link, 5},
        {folder / "dangling", std::nullopt, FileStatus::Kind::link, 0},
        {"/dev/null", FileStatus::Kind::other, FileStatus::Kind::other, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto entry = FileStatus::ofEntry(c.path);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->kind, c.entry);
        const auto followed = FileStatus::of(c.path);
        if (!c.followed) {
            ASSERT_FALSE(followed);
            EXPECT_EQ(followed.error(), std::errc::no_such_file_or_directory);
            // The error names the path as it was asked for, not the target of the link.
            EXPECT_EQ(followed.error().operation, "stat(" + c.path.string() + ")");
            // There is no status to look into after a failure, so the checks below must be
            // skipped.
            continue;
        }
        ASSERT_TRUE(followed);
        EXPECT_EQ(followed->kind, *c.followed);
        if (c.followed == FileStatus::Kind::regular)
            EXPECT_EQ(followed->size, c.size);
    }
    EXPECT_TRUE(FileStatus::ofEntry(folder / "file")->ownedByThisUser);
    // The device belongs to root, so the answer is true only when the tests themselves run as
    // root.
    EXPECT_EQ(FileStatus::ofEntry(pathFromUTF8("/dev/null"))->ownedByThisUser, ::getuid() == 0);
}

TEST(FileStatus, TellsWhenAFileWasLastChanged) {
    TemporaryFolder folder;
    test::writeFile(folder / "file", "x");
    // A time well in the past cannot be mistaken for the moment the file was written.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(folder / "file", stamp);
    const auto status = FileStatus::of(folder / "file");
    ASSERT_TRUE(status);
    // The file clock may count from another epoch than the system clock, so the stamp is converted
    // before the two are compared.
    const auto expected = std::chrono::file_clock::to_sys(stamp);
    EXPECT_EQ(std::chrono::floor<std::chrono::microseconds>(status->modified),
              std::chrono::floor<std::chrono::microseconds>(expected));
}

TEST(FileStatus, TellsWhichFilesMayBeStartedAsPrograms) {
    TemporaryFolder folder;
    test::writeFile(folder / "script", "#!/bin/sh\n");
    test::writeFile(folder / "text", "");
    // Permissions are set explicitly so that the umask of the test run does not decide the
    // outcome.
    fs::permissions(folder / "script", fs::perms::owner_all);
    fs::permissions(folder / "text", fs::perms::owner_read | fs::perms::owner_write);
    // A folder normally carries execute bits too, where they mean search; the mode alone is
    // therefore not enough and the kind has to count.
    fs::create_directory(folder / "inner");
    fs::create_symlink(folder / "script", folder / "linkedScript");
    struct Case {
        fs::path path;
        bool executable;
    };
    for (const auto& c : std::vector<Case>{{folder / "script", true},
                                           {folder / "linkedScript", true},
                                           {folder / "text", false},
                                           {folder / "inner", false},
                                           {folder / "missing", false}}) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(FileStatus::isExecutable(c.path), c.executable);
    }
}

} // namespace
} // namespace vantle::FileStatusTests
