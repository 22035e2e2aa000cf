/*
 * Follows a WorkspaceStore over four states of its file: absent, well formed, undecodable and
 * unreadable. Each test builds the store on a path in its own temporary folder, then compares the
 * list in memory with what a second store or a plain look at the disk finds there. Loading happens
 * on construction, so canSave and setAside already tell which state was met before replace is
 * called.
 */
#include "Core/WorkspaceStore.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace vantle::WorkspaceStoreTests {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

const UUID workspaceID = *UUID::parse("00000000-0000-4000-8000-000000000001");
const UUID sessionID = *UUID::parse("00000000-0000-4000-8000-000000000002");
const UUID claudeID = *UUID::parse("00000000-0000-4000-8000-000000000003");

TEST(WorkspaceStore, StartsEmptyWithoutAFileAndKeepsWhatItWrote) {
    TemporaryFolder folder;
    const fs::path file = folder / "workspaces.json";
    WorkspaceStore store(file);
    EXPECT_EQ(store.list(), WorkspaceList::empty());
    EXPECT_TRUE(store.canSave());
    ASSERT_TRUE(store.replace(store.list().adding("/w/app", workspaceID, sessionID, claudeID)));
    // A second store on the same path knows only what reached the disk, so equality here covers
    // writing, encoding and decoding.
    EXPECT_EQ(WorkspaceStore(file).list(), store.list());
    EXPECT_EQ(WorkspaceStore(file).list().workspaces.size(), 1u);
}

TEST(WorkspaceStore, KeepsTheStoredVersion) {
    TemporaryFolder folder;
    writeFile(folder / "workspaces.json", R"({"version":1,"workspaces":[]})");
    EXPECT_EQ(WorkspaceStore(folder / "workspaces.json").list().version, 1);
}

TEST(WorkspaceStore, AnUndecodableFileIsMovedAsideBeforeAnythingIsWritten) {
    TemporaryFolder folder;
    const fs::path file = folder / "workspaces.json";
    writeFile(file, R"({"version":2,"workspaces":[{"id":"bad"}]})");
    WorkspaceStore store(file);
    EXPECT_EQ(store.list(), WorkspaceList::empty());
    ASSERT_TRUE(store.setAside());
    EXPECT_EQ(readFile(*store.setAside()), R"({"version":2,"workspaces":[{"id":"bad"}]})");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(store.canSave());
}

// The list could not be read, so it was never loaded: it must not be replaced by what the node has.
TEST(WorkspaceStore, AFileThatCannotBeReadIsNeverWrittenOver) {
    TemporaryFolder folder;
    const fs::path file = folder / "workspaces.json";
    // A folder at the file's path exists but cannot be read as a file, whatever rights the test
    // runs with.
    fs::create_directory(file);
    WorkspaceStore store(file);
    EXPECT_FALSE(store.canSave());
    const WorkspaceList changed = store.list().adding("/w/app", workspaceID, sessionID, claudeID);
    EXPECT_FALSE(store.replace(changed));
    // A refused save still changes the list in memory; only the disk is left alone.
    EXPECT_EQ(store.list(), changed);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_FALSE(store.setAside());
}

} // namespace
} // namespace vantle::WorkspaceStoreTests
