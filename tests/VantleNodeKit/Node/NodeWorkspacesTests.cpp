/*
 * Sends a node the messages a client device would send and compares what follows in up to three
 * places: the saved workspace list, the state the device last received, and the hosts the node
 * keeps by session id. The ids are made by the node, so a test reads them back from the saved list
 * and puts them in its next message. Each test builds its own fixture and so starts with no
 * workspaces. The last test creates a second node on the same paths, to show that the saved list
 * alone is enough to bring the sessions back.
 */
#include "Platform/Socket.h"
#include "WorkspacesFixture.h"

#include <algorithm>
#include <fstream>

namespace vantle::NodeWorkspacesTests {

namespace {

using test::WorkspacesFixture;
using M = ClientMessage;

} // namespace

TEST(NodeWorkspaces, AFolderBecomesOneWorkspaceWithASessionAndOnlyOnce) {
    WorkspacesFixture fixture;
    const auto path = fixture.folderOnBranch("proj", "feature");
    fixture.say({M::AddWorkspace{path.string()}});

    ASSERT_EQ(fixture.saved().workspaces.size(), 1u);
    const Workspace workspace = fixture.saved().workspaces[0];
    EXPECT_EQ(workspace.name, "proj");
    ASSERT_EQ(workspace.sessions.size(), 1u);
    // The session's own id and the one for claude are separate values; hosts are looked up by the
    // first.
    EXPECT_NE(workspace.sessions[0].id, workspace.sessions[0].claudeSessionID);
    EXPECT_TRUE(fixture.hosted(workspace.sessions[0].id));
    const WireState state = fixture.lastState();
    ASSERT_EQ(state.workspaces.size(), 1u);
    EXPECT_EQ(state.workspaces[0].id, workspace.id);
    EXPECT_EQ(state.workspaces[0].folderPath, workspace.folderPath);
    EXPECT_EQ(state.workspaces[0].branch, "feature");
    ASSERT_EQ(state.workspaces[0].sessions.size(), 1u);
    EXPECT_EQ(state.workspaces[0].sessions[0].id, workspace.sessions[0].id);
    EXPECT_EQ(state.workspaces[0].sessions[0].title, "새 세션");

    // Taken before the folder is added again, so that the comparison below can tell the same host
    // from a new one under the same id.
    const auto host = fixture.node->host(workspace.sessions[0].id);
    // The trailing slash spells the same folder differently, so a plain text comparison of paths
    // would let a second workspace in.
    fixture.say({M::AddWorkspace{path.string() + "/"}});
    // Compares the whole workspace, so an extra session or a renewed id would fail here as well as
    // a duplicate entry.
    EXPECT_EQ(fixture.saved().workspaces, std::vector{workspace});
    EXPECT_EQ(fixture.node->makeState().workspaces, state.workspaces);
    EXPECT_EQ(fixture.node->host(workspace.sessions[0].id), host) << "a running session keeps its host";
}

TEST(NodeWorkspaces, APathThatIsNoFolderIsRefusedToTheAskingDeviceOnly) {
    WorkspacesFixture fixture;
    std::ofstream(fixture.folder / "file.txt") << "x";
    for (const auto& path : {(fixture.folder / "file.txt").string(), (fixture.folder / "missing").string()}) {
        // Marks where this round's messages begin. Exactly one answer after it means the device
        // got the error and no state update alongside.
        const std::size_t before = fixture.device.count();
        fixture.say({M::AddWorkspace{path}});
        const auto answers = fixture.device.received(before);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(std::get<ServerMessage::Error>(answers[0].kind).message,
                  std::string("폴더가 아니에요: ") + path);
    }
    EXPECT_TRUE(fixture.node->makeState().workspaces.empty());
    // A refused folder must not even cause an empty list to be written.
    EXPECT_FALSE(std::filesystem::exists(fixture.node->paths.workspacesFile()));
}

TEST(NodeWorkspaces, SessionsAreAddedRenamedAndClosed) {
    WorkspacesFixture fixture;
    fixture.say({M::AddWorkspace{fixture.folder.path().string()}});
    const UUID workspace = fixture.saved().workspaces.at(0).id;
    const UUID first = fixture.saved().workspaces.at(0).sessions.at(0).id;

    // No workspace has this random id. The count of 2 below, one session from adding the folder
    // and one from the next message, shows that nothing was added for it.
    fixture.say({M::AddSession{UUID::random()}});
    fixture.say({M::AddSession{workspace}});
    ASSERT_EQ(fixture.saved().workspaces.at(0).sessions.size(), 2u);
    const UUID second = fixture.saved().workspaces.at(0).sessions.at(1).id;
    EXPECT_TRUE(fixture.hosted(second));

    // Outer spaces and the line break are trimmed, while the space between the words stays.
    fixture.say({M::RenameSession{second, "  빌드 고치기 \n"}});
    EXPECT_EQ(fixture.saved().session(second)->title, "빌드 고치기");
    EXPECT_EQ(fixture.lastState().workspaces.at(0).sessions.at(1).title, "빌드 고치기");
    // A title that trims to nothing clears the stored title instead of saving an empty one.
    fixture.say({M::RenameSession{second, " \t"}});
    EXPECT_EQ(fixture.saved().session(second)->title, std::nullopt);

    // A held permission request is answered before the session goes.
    const auto listener = Socket::listen("127.0.0.1", 0, 4);
    // The listener's backlog completes the connection, so connecting before accept on the same
    // thread does not block.
    const auto claude = Socket::connect("127.0.0.1", listener->localPort());
    // Plants the accepted end among the host's held requests under a random key, as if claude were
    // still waiting for an answer on the other end.
    fixture.node->host(first)->held[UUID::random()] = std::make_shared<HTTPConnection>(listener->accept());
    fixture.say({M::CloseSession{first}});
    std::string reply;
    // One read may return only part of the reply, so pieces are gathered until no more come.
    while (auto bytes = claude->read(4096))
        reply += *bytes;
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_FALSE(fixture.hosted(first));
    EXPECT_FALSE(fixture.saved().session(first));
    EXPECT_EQ(fixture.lastState().workspaces.at(0).sessions.size(), 1u);
}

TEST(NodeWorkspaces, RemovingAWorkspaceStopsItsSessionsAndForgetsItsBranch) {
    WorkspacesFixture fixture;
    fixture.say({M::AddWorkspace{fixture.folderOnBranch("a", "main").string()}});
    fixture.say({M::AddWorkspace{fixture.folderOnBranch("b", "dev").string()}});
    fixture.say({M::AddSession{fixture.saved().workspaces.at(0).id}});
    // A copy taken while the workspace still exists, because its two session ids are needed after
    // it is gone.
    const Workspace removed = fixture.saved().workspaces.at(0);
    ASSERT_EQ(removed.sessions.size(), 2u);

    fixture.say({M::RemoveWorkspace{removed.id}});
    ASSERT_EQ(fixture.saved().workspaces.size(), 1u);
    EXPECT_EQ(fixture.saved().workspaces[0].name, "b");
    for (const WorkspaceSession& session : removed.sessions)
        EXPECT_FALSE(fixture.hosted(session.id));
    // The other workspace's session must keep running through the removal.
    EXPECT_TRUE(fixture.hosted(fixture.saved().workspaces[0].sessions.at(0).id));
    const WireState state = fixture.lastState();
    ASSERT_EQ(state.workspaces.size(), 1u);
    // The remaining workspace has moved to index 0, where "main" would appear if the removed one's
    // branch were still used.
    EXPECT_EQ(state.workspaces[0].branch, "dev");
}

TEST(NodeWorkspaces, TheSavedWorkspacesStartWithTheNode) {
    WorkspacesFixture fixture;
    fixture.say({M::AddWorkspace{fixture.folderOnBranch("a", "main").string()}});
    fixture.say({M::AddSession{fixture.saved().workspaces.at(0).id}});
    const std::vector<WorkspaceSession> sessions = fixture.saved().workspaces.at(0).sessions;
    ASSERT_EQ(sessions.size(), 2u);

    // The clock callback holds the fixture by reference. The fixture is declared first and so
    // outlives this node.
    auto restarted = Node::create(fixture.executor, fixture.node->paths, {}, [&fixture] {
                         return fixture.wallNow();
                     }).value();
    const auto hostedBy = [&restarted](const WorkspaceSession& session) {
        return restarted->host(session.id) != nullptr;
    };
    // Creating the node hosts nothing yet; the sessions get their hosts in start, and the same
    // check is made on both sides of it.
    EXPECT_TRUE(std::ranges::none_of(sessions, hostedBy));
    fixture.run(restarted->start(7780));
    EXPECT_TRUE(std::ranges::all_of(sessions, hostedBy));
    EXPECT_EQ(restarted->makeState().workspaces.at(0).branch, "main");
    fixture.run(restarted->stop());
}

} // namespace vantle::NodeWorkspacesTests
