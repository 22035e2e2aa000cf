#include "NodeFixture.h"

namespace vantle {

namespace {

using test::Device;
using Result = Node::ImportResult;

struct ImportFixture : test::NodeFixture {
    Device device;
    std::filesystem::path project = folder / "project";
    std::filesystem::path other = folder / "other";

    ImportFixture() {
        std::filesystem::create_directories(project);
        std::filesystem::create_directories(other);
        node->connect(device.client);
        device.client->setDevice(node->pairing.pair(node->pairing.issueCode(), "폰").value().device);
        WorkspaceSession kept{UUID::random(), UUID::random(), std::string("있던 세션")};
        replace(WorkspaceList{WorkspaceList::currentVersion,
                              {{UUID::random(), "project", project.string(), {kept}}}});
        node->publishState();
    }
    void replace(WorkspaceList list) { NodeTestAccess::list(*node) = std::move(list); }
    const WorkspaceList& list() { return NodeTestAccess::list(*node); }
    Result import(WorkspaceList incoming) { return node->importWorkspaces(std::move(incoming)); }
    bool saved() const { return std::filesystem::exists(node->paths.workspacesFile()); }
};

WorkspaceList listOf(std::vector<Workspace> workspaces) {
    return WorkspaceList{WorkspaceList::currentVersion, std::move(workspaces)};
}

} // namespace

TEST(NodeImport, NothingNewChangesNothingAndAMissingFolderIsSkipped) {
    ImportFixture fixture;
    const std::size_t before = fixture.device.count();
    EXPECT_EQ(fixture.import(fixture.list()), (Result{0, 0, 0}));
    const Workspace gone{UUID::random(),
                         "gone",
                         (fixture.folder / "gone").string(),
                         {{UUID::random(), UUID::random(), std::nullopt}}};
    const Workspace file{UUID::random(), "file", fixture.node->paths.pairingFile().string(), {}};
    EXPECT_EQ(fixture.import(listOf({gone, file})), (Result{0, 0, 2}));
    EXPECT_FALSE(fixture.saved());
    EXPECT_EQ(fixture.device.count(), before) << "nothing to publish";
    EXPECT_EQ(fixture.list().workspaces.size(), 1u);
}

TEST(NodeImport, SessionsJoinTheWorkspaceOfTheSameFolderAndNewFoldersComeWhole) {
    ImportFixture fixture;
    const Workspace existing = fixture.list().workspaces[0];
    const WorkspaceSession known = existing.sessions[0];
    const WorkspaceSession sameClaudeSession{UUID::random(), known.claudeSessionID, std::nullopt};
    const WorkspaceSession fresh{UUID::random(), UUID::random(), std::string("새 세션")};
    const Workspace sameFolder{
        UUID::random(), "다른 이름", fixture.project.string() + "/", {known, sameClaudeSession, fresh}};
    const Workspace newFolder{
        existing.id,
        "other",
        fixture.other.string(),
        {{UUID::random(), UUID::random(), std::nullopt}, {UUID::random(), UUID::random(), std::nullopt}}};
    const std::size_t before = fixture.device.count();

    EXPECT_EQ(fixture.import(listOf({sameFolder, newFolder})), (Result{1, 3, 0}));
    const auto& workspaces = fixture.list().workspaces;
    ASSERT_EQ(workspaces.size(), 2u);
    EXPECT_EQ(workspaces[0].id, existing.id);
    EXPECT_EQ(workspaces[0].sessions, (std::vector<WorkspaceSession>{known, fresh}));
    EXPECT_NE(workspaces[1].id, existing.id) << "an id already taken is replaced";
    EXPECT_EQ(workspaces[1].sessions, newFolder.sessions);
    // Every new session has a host, as one a device added would.
    for (const WorkspaceSession& session : {fresh, newFolder.sessions[0], newFolder.sessions[1]})
        EXPECT_TRUE(NodeTestAccess::sessions(*fixture.node).contains(session.id));

    EXPECT_EQ(WorkspaceList::decode(test::readFile(fixture.node->paths.workspacesFile())).value(),
              fixture.list());
    EXPECT_EQ(fixture.device.types(before), std::vector<std::string>{"state"});
}

} // namespace vantle
