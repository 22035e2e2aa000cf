/*
 * Posts status lines and hook events to a node on virtual time and checks what they change: a
 * session's chat, title, saved claude session id, waiting permission requests and phase. A test
 * lists a session through the fixture, builds a body for it and hands the routed message to
 * `handle` with either a held connection or nullptr. The outcome is then read from the session's
 * host, from the state devices see or from the workspace list on disk. Time stands still unless a
 * test advances the executor, so what is seen before that comes from the post itself and not from
 * polling.
 */
#include "SessionFixture.h"

#include <fstream>

namespace vantle::NodeHooksTests {
namespace {

using namespace test;
using nlohmann::json;

// Opens the file for appending, so a second call adds its prompts after the earlier lines, one
// JSON object to a line, as a growing transcript does.
void writeTranscript(const std::filesystem::path& file, const std::vector<std::string>& prompts) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::app);
    for (const auto& prompt : prompts)
        out << json{{"type", "user"},
                    {"uuid", UUID::random().lower()},
                    {"message", {{"role", "user"}, {"content", prompt}}}}
                   .dump()
            << "\n";
}

TEST(NodeHooks, AStatusLineNamingTheTranscriptShowsItsChatAtOnce) {
    SessionFixture fixture;
    const WorkspaceSession session = fixture.addListedSession();
    const auto transcript = fixture.folder / "projects" / "p" / "t.jsonl";
    // Written before the post, so the path named by the status line already leads to a line that
    // can be read.
    writeTranscript(transcript, {"first prompt"});
    Device device;
    fixture.node->connect(device.client);
    device.client->setDevice(Pairing::Device{});

    fixture.node->handle(
        posted(*fixture.node, session.id, "statusline", {{"transcript_path", transcript.string()}}), nullptr);
    // No poll has run: virtual time has not moved.
    fixture.executor.runUntilIdle();
    const auto host = fixture.node->host(session.id);
    EXPECT_EQ(host->core.chat.items().size(), 1u);
    ASSERT_TRUE(host->core.status);
    // The session's shown title now comes from its first prompt.
    EXPECT_EQ(fixture.state().workspaces.at(0).sessions.at(0).title, "first prompt");

    // Appended lines arrive with the next poll, every half second.
    writeTranscript(transcript, {"second prompt"});
    fixture.executor.advance(500ms);
    // One prompt from before and one appended make two items: the first line must not be counted
    // again when the file has grown.
    EXPECT_EQ(host->core.chat.items().size(), 2u);
}

// Each case runs on a fresh node and compares the final title. A reported name is weighed against
// the previous report, not against the current title, which is why a rename survives the same name
// being reported again. The first report has nothing to be weighed against, so it fills a missing
// title but leaves a given one alone.
TEST(NodeHooks, ClaudesSessionNameTitlesTheSessionOnlyWhenItIsNews) {
    struct Step {
        std::optional<std::string> report; // a status line with this session name
        std::optional<std::string> rename; // or a device's rename
    };
    struct Case {
        const char* name;
        std::optional<std::string> title;
        std::vector<Step> steps;
        std::string expected;
    };
    // The second and last cases differ by one post. In the second, "Fix build" is the first report
    // and "Mine" stays; in the last, a nameless report came first, so "Fix build" is a change and
    // replaces "Mine".
    const std::vector<Case> cases{
        {"untitled takes the name", std::nullopt, {{"Fix build", {}}}, "Fix build"},
        {"a first report keeps a given title", "Mine", {{"Fix build", {}}}, "Mine"},
        {"a device's rename outlives the same name",
         std::nullopt,
         {{"Fix build", {}}, {{}, "Mine"}, {"Fix build", {}}},
         "Mine"},
        {"a new name replaces it",
         std::nullopt,
         {{"Fix build", {}}, {{}, "Mine"}, {"Fix tests", {}}},
         "Fix tests"},
        {"a report without a name counts as another name",
         "Mine",
         {{std::nullopt, {}}, {"Fix build", {}}},
         "Fix build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture fixture;
        const WorkspaceSession session = fixture.addListedSession();
        // Given before any report, so that the first report meets a title already there.
        if (c.title)
            fixture.node->renameSession(session.id, *c.title);
        for (const Step& step : c.steps) {
            // A step with a rename posts nothing; the order of steps decides which name is news.
            if (step.rename) {
                fixture.node->renameSession(session.id, *step.rename);
                continue;
            }
            // A step with neither field still posts this empty object, which is how a report
            // without a name is made.
            json report = json::object();
            if (step.report)
                report["session_name"] = *step.report;
            fixture.node->handle(posted(*fixture.node, session.id, "statusline", report), nullptr);
        }
        // What devices see is what is saved.
        EXPECT_EQ(fixture.state().workspaces.at(0).sessions.at(0).title, c.expected);
        EXPECT_EQ(fixture.node->paths.loadWorkspaces()->session(session.id)->title, c.expected);
    }
}

// The body names another claude session while the route keeps the listed session's id, so the
// session is found by its route. Reading the list back from disk, with no time advanced, shows
// that the save did not wait.
TEST(NodeHooks, AnotherClaudeSessionIdIsSavedAtOnce) {
    SessionFixture fixture;
    const WorkspaceSession session = fixture.addListedSession();
    const UUID cleared = UUID::random();
    json body = hookBody(session, "UserPromptSubmit", {{"prompt", "hi"}});
    body["session_id"] = cleared.lower();
    fixture.node->handle(posted(*fixture.node, session.id, "hook", body), nullptr);
    EXPECT_EQ(fixture.node->paths.loadWorkspaces()->session(session.id)->claudeSessionID, cleared);

    // A session id that is no UUID changes nothing.
    body["session_id"] = "not-a-uuid";
    fixture.node->handle(posted(*fixture.node, session.id, "hook", body), nullptr);
    // An id that does not parse must neither clear nor replace the one saved a step earlier.
    EXPECT_EQ(fixture.node->paths.loadWorkspaces()->session(session.id)->claudeSessionID, cleared);
}

TEST(NodeHooks, APermissionRequestWaitsOnlyWhenItsConnectionIsHeld) {
    SessionFixture fixture;
    const WorkspaceSession session = fixture.addListedSession();
    const auto host = fixture.node->host(session.id);
    const json request =
        hookBody(session, "PermissionRequest", {{"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}});

    // No connection means nobody to send a decision to, so the request must not be left waiting on
    // the host.
    fixture.node->handle(posted(*fixture.node, session.id, "hook", request), nullptr);
    EXPECT_TRUE(host->core.permissions.empty());

    Device device;
    fixture.node->connect(device.client);
    device.client->setDevice(Pairing::Device{});
    // The focus makes this the device that has to hear when the request closes.
    device.client->setFocus(session.id);
    HeldConnection held;
    const UUID requestID = UUID::random();
    // The same body again, now with a request id and a connection. The id is the key in `held`,
    // and the later close names the request by it.
    fixture.node->handle(posted(*fixture.node, session.id, "hook", request).holding(requestID),
                         held.connection);
    ASSERT_EQ(host->core.permissions.size(), 1u);
    EXPECT_TRUE(host->held.contains(requestID));
    EXPECT_FALSE(held.connection->isFinished());

    // claude hung up: the request is gone, and the device looking at the session hears of it.
    const std::size_t before = device.count();
    const RoutedMessage closed{session.id, {RoutedMessage::Payload::RequestClosed{}}, requestID};
    fixture.node->handle(closed, nullptr);
    EXPECT_TRUE(host->core.permissions.empty());
    EXPECT_FALSE(host->held.contains(requestID));
    EXPECT_GT(device.count(), before);
    // Closing it again matches nothing and tells nobody.
    const std::size_t after = device.count();
    fixture.node->handle(closed, nullptr);
    EXPECT_EQ(device.count(), after);
}

TEST(NodeHooks, AHeldPostForASessionThatIsGoneIsLetGoAtOnce) {
    SessionFixture fixture;
    const WorkspaceSession session = fixture.addListedSession();
    // Closed before the post, which still carries the session's id. With no session left to hold
    // the connection, it has to be answered at once, or the sender would be left waiting.
    fixture.node->closeSession(session.id);
    HeldConnection held;
    const json request =
        hookBody(session, "PermissionRequest", {{"tool_name", "Bash"}, {"tool_input", json::object()}});
    fixture.node->handle(posted(*fixture.node, session.id, "hook", request).holding(UUID::random()),
                         held.connection);
    EXPECT_TRUE(held.connection->isFinished());
    EXPECT_TRUE(held.answer().starts_with("HTTP/1.1 200"));
}

// The focus is the same in both runs and only the active flag differs. The prompt starts a turn
// and "Stop" ends it; with an active device the phase goes to idle, otherwise it rests at
// finished.
TEST(NodeHooks, ATurnThatEndsInViewIsSeenAtOnce) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "in the background");
        SessionFixture fixture;
        const WorkspaceSession session = fixture.addListedSession();
        Device device;
        fixture.node->connect(device.client);
        device.client->setDevice(Pairing::Device{});
        device.client->setFocus(session.id);
        device.client->setActive(active);
        fixture.node->handle(posted(*fixture.node, session.id, "hook",
                                    hookBody(session, "UserPromptSubmit", {{"prompt", "hi"}})),
                             nullptr);
        fixture.node->handle(posted(*fixture.node, session.id, "hook",
                                    hookBody(session, "Stop", {{"last_assistant_message", "done"}})),
                             nullptr);
        const auto phase = fixture.node->host(session.id)->core.state.phase;
        EXPECT_EQ(phase.is<SessionState::Phase::Idle>(), active);
        EXPECT_EQ(phase.is<SessionState::Phase::Finished>(), !active);
    }
}

} // namespace
} // namespace vantle::NodeHooksTests
