/*
 * Imports workspace lists into a node that already holds one, and checks what is merged, skipped,
 * saved and published. The fixture imports a first list and then deletes the saved file, so a file
 * found later was written by the import under test. The messages counted on a connected device
 * show in the same way whether anything was published. Results are compared as three counts:
 * workspaces added, sessions added and workspaces skipped.
 */
#include "NodeFixture.h"

namespace vantle::NodeImportTests {

namespace {

using test::Device;
using Result = Node::ImportResult;

struct ImportFixture : test::NodeFixture {
    Device device;
    // Has to stay above `first`, which reads it while being built: members are initialised in the
    // order they are declared.
    std::filesystem::path project = folder / "project";
    std::filesystem::path other = folder / "other";
    // What the node holds before each test.
    const WorkspaceList first{WorkspaceList::currentVersion,
                              {{UUID::random(),
                                "project",
                                project.string(),
                                {{UUID::random(), UUID::random(), std::string("있던 세션")}}}}};

    // The folders are made before the import, because a workspace whose folder is missing would be
    // skipped.
    ImportFixture() {
        std::filesystem::create_directories(project);
        std::filesystem::create_directories(other);
        node->connect(device.client);
        device.client->setDevice(node->pairing.pair(node->pairing.issueCode(), "폰").value().device);
        import(first);
        // Gone, so that a later save shows.
        std::filesystem::remove(node->paths.workspacesFile());
    }
    Result import(WorkspaceList incoming) { return node->importWorkspaces(std::move(incoming)); }
    bool saved() const { return std::filesystem::exists(node->paths.workspacesFile()); }
    WorkspaceList savedList() const { return node->paths.loadWorkspaces().value(); }
};

WorkspaceList listOf(std::vector<Workspace> workspaces) {
    return WorkspaceList{WorkspaceList::currentVersion, std::move(workspaces)};
}

} // namespace

TEST(NodeImport, NothingNewChangesNothingAndAMissingFolderIsSkipped) {
    ImportFixture fixture;
    const std::size_t before = fixture.device.count();
    EXPECT_EQ(fixture.import(fixture.first), (Result{0, 0, 0}));
    const Workspace gone{UUID::random(),
                         "gone",
                         (fixture.folder / "gone").string(),
                         {{UUID::random(), UUID::random(), std::nullopt}}};
    // Names a file where a folder is expected, so it is skipped as well: two workspaces in, two
    // skips, and the session under "gone" is not counted.
    const Workspace file{UUID::random(), "file", fixture.node->paths.pairingFile().string(), {}};
    EXPECT_EQ(fixture.import(listOf({gone, file})), (Result{0, 0, 2}));
    EXPECT_FALSE(fixture.saved());
    EXPECT_EQ(fixture.device.count(), before) << "nothing to publish";
    EXPECT_EQ(fixture.node->makeState().workspaces.size(), 1u);
}

TEST(NodeImport, SessionsJoinTheWorkspaceOfTheSameFolderAndNewFoldersComeWhole) {
    ImportFixture fixture;
    const Workspace existing = fixture.first.workspaces[0];
    const WorkspaceSession known = existing.sessions[0];
    // A new session id with a claude session id the node already holds, so it is a duplicate and
    // must not be added.
    const WorkspaceSession sameClaudeSession{UUID::random(), known.claudeSessionID, std::nullopt};
    const WorkspaceSession fresh{UUID::random(), UUID::random(), std::string("새 세션")};
    // Matched by its folder alone: the id and name differ, and the path ends in an extra slash.
    const Workspace sameFolder{
        UUID::random(), "다른 이름", fixture.project.string() + "/", {known, sameClaudeSession, fresh}};
    // Reuses the existing workspace's id on purpose, for a different folder.
    const Workspace newFolder{
        existing.id,
        "other",
        fixture.other.string(),
        {{UUID::random(), UUID::random(), std::nullopt}, {UUID::random(), UUID::random(), std::nullopt}}};
    const std::size_t before = fixture.device.count();

    // The one new workspace is "other". The three sessions are `fresh` and the two in "other";
    // `known` and `sameClaudeSession` add nothing.
    EXPECT_EQ(fixture.import(listOf({sameFolder, newFolder})), (Result{1, 3, 0}));
    const std::vector<Workspace> workspaces = fixture.savedList().workspaces;
    ASSERT_EQ(workspaces.size(), 2u);
    EXPECT_EQ(workspaces[0].id, existing.id);
    EXPECT_EQ(workspaces[0].sessions, (std::vector<WorkspaceSession>{known, fresh}));
    EXPECT_NE(workspaces[1].id, existing.id) << "an id already taken is replaced";
    EXPECT_EQ(workspaces[1].sessions, newFolder.sessions);
    // Every new session has a host, as one a device added would.
    for (const WorkspaceSession& session : {fresh, newFolder.sessions[0], newFolder.sessions[1]})
        EXPECT_TRUE(fixture.node->host(session.id));

    // What devices see is what is saved.
    const WireState state = fixture.node->makeState();
    ASSERT_EQ(state.workspaces.size(), 2u);
    for (std::size_t index = 0; index < workspaces.size(); ++index) {
        EXPECT_EQ(state.workspaces[index].id, workspaces[index].id);
        EXPECT_EQ(state.workspaces[index].sessions.size(), workspaces[index].sessions.size());
    }
    // The whole import is told in a single message, not one for each workspace or session.
    EXPECT_EQ(fixture.device.types(before), std::vector<std::string>{"state"});
}

} // namespace vantle::NodeImportTests
