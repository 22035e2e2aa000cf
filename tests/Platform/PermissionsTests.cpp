/*
 * Checks on real files that node files are opened or left with modes that keep other users from
 * changing them. One half opens files through openOwnerOnly and looks at the mode, the descriptor
 * and what each Use allows. The other half gives a folder loose modes, lets closeToOthers tighten
 * it, and compares both the modes on disk and the list of changes returned. Everything happens
 * inside temporary folders.
 */
#include "Platform/Permissions.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Support/FileMode.h"
#include "Support/TemporaryFolder.h"
#include "Support/UmaskScope.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace vantle::PermissionsTests {

using test::modeOf;
using test::readFile;
using test::TemporaryFolder;
using test::UmaskScope;
using test::writeFile;

namespace {

// Sets the exact mode, because chmod ignores the umask while creating a file does not. A failed
// assertion here leaves only this helper, not the test that called it.
void setMode(const std::filesystem::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

} // namespace

TEST(Permissions, FilesOpenedOwnerOnlyAreForTheirOwnerAloneWhateverTheMask) {
    // With an empty mask nothing is taken away from the mode asked for at creation, so 0600 below
    // has to come from openOwnerOnly itself.
    UmaskScope mask(000);
    TemporaryFolder folder;
    const auto created = Permissions::openOwnerOnly(folder / "node.log", Permissions::Use::append);
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(modeOf(folder / "node.log"), 0600u);
    // Close-on-exec keeps the descriptor from leaking into programs that the process starts.
    EXPECT_NE(::fcntl(descriptorOf(*created), F_GETFD) & FD_CLOEXEC, 0);

    // A file that is already there keeps its old mode when merely opened, so 0666 becoming 0600
    // shows that an existing file is tightened too.
    writeFile(folder / "node.lock", "");
    setMode(folder / "node.lock", 0666);
    ASSERT_TRUE(Permissions::openOwnerOnly(folder / "node.lock", Permissions::Use::readAndWrite));
    EXPECT_EQ(modeOf(folder / "node.lock"), 0600u);

    // Parent folders are not created; the system's error comes back as it is.
    EXPECT_EQ(Permissions::openOwnerOnly(folder / "missing" / "x", Permissions::Use::readAndWrite).error(),
              std::errc::no_such_file_or_directory);
}

TEST(Permissions, EachUseOpensTheFileForWhatItSays) {
    TemporaryFolder folder;
    writeFile(folder / "node.log", "first\n");
    const auto appending = Permissions::openOwnerOnly(folder / "node.log", Permissions::Use::append);
    ASSERT_TRUE(appending) << appending.error().message();
    ASSERT_TRUE(FileDescriptor::writeAll(appending->handle(), "second\n"));
    EXPECT_EQ(readFile(folder / "node.log"), "first\nsecond\n");
    char byte = 0;
    // Append opens for writing only, so even a read of one byte at offset 0 fails.
    EXPECT_EQ(appending->readAt(&byte, 1, 0), -1);

    const auto both = Permissions::openOwnerOnly(folder / "node.log", Permissions::Use::readAndWrite);
    ASSERT_TRUE(both) << both.error().message();
    EXPECT_EQ(both->readAt(&byte, 1, 0), 1);
    EXPECT_EQ(byte, 'f');
    // The positioned read above did not move the file offset, so this write lands on byte 0 and
    // turns "first" into "First" without cutting off the rest.
    ASSERT_TRUE(FileDescriptor::writeAll(both->handle(), "F"));
    EXPECT_EQ(readFile(folder / "node.log"), "First\nsecond\n");
}

TEST(Permissions, ClosesToOthersWhatTheyCouldChangeAndNothingElse) {
    TemporaryFolder folder;
    const auto data = folder / "data";
    std::filesystem::create_directories(data / "net");
    writeFile(folder / "elsewhere.json", "");
    std::filesystem::create_symlink(folder / "elsewhere.json", data / "link.json");
    // Each pair is the mode before and after. A write bit for the group (0620) or for others
    // (0602) brings the file down to 0600, read bits included, whereas 0644 lets others only read
    // and stays.
    const std::vector<std::pair<std::string, std::pair<mode_t, mode_t>>> files{
        {"settings.json", {0666, 0600}}, {"run.json", {0620, 0600}}, {"node.json", {0602, 0600}},
        {"workspaces.json", {0644, 0644}}, {"devices.json", {0600, 0600}},
    };
    for (const auto& [name, modes] : files) {
        writeFile(data / name, "{}");
        setMode(data / name, modes.first);
    }
    // The link's target is as open as a file can be, so a chmod that followed the link would show
    // here.
    setMode(folder / "elsewhere.json", 0666);
    setMode(data / "net", 0777);
    setMode(data, 0777);

    const auto changes = Permissions::closeToOthers(data);
    EXPECT_EQ(modeOf(data), 0700u);
    for (const auto& [name, modes] : files)
        EXPECT_EQ(modeOf(data / name), modes.second) << name;
    EXPECT_EQ(modeOf(folder / "elsewhere.json"), 0666u) << "a link is not followed";
    EXPECT_EQ(modeOf(data / "net"), 0777u) << "only the folder and its own files";
    // The folder itself plus the three files with a foreign write bit; the 0644 and 0600 files,
    // the link and the inner folder are not listed. The folder comes first in the list.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes.front().path, data);
    EXPECT_EQ(changes.front().before, 0777u);
    EXPECT_EQ(changes.front().after, 0700u);

    EXPECT_TRUE(Permissions::closeToOthers(data).empty()) << "nothing left to close";
    setMode(data, 0755);
    EXPECT_TRUE(Permissions::closeToOthers(data).empty()) << "others who may only read change nothing";
    EXPECT_EQ(modeOf(data), 0755u);
    // A missing folder yields an empty list, the same answer as a folder with nothing to close.
    EXPECT_TRUE(Permissions::closeToOthers(folder / "missing").empty());
}

} // namespace vantle::PermissionsTests
