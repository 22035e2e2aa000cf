/*
 * Drives a node through permission modes, notices, folder trust and permission answers, and checks
 * what reaches claude or the connection that asked. ModeSession runs the fake claude as a child
 * process and tells its mode from the screen; the keys that arrived are read back from its log.
 * Two clocks are at work: runUntil waits for the child, while executor.advance moves the node's
 * timers by hand. A test therefore waits for the screen before it advances, or the node would look
 * at a stale one.
 */
#include "Core/HookResponse.h"
#include "SessionFixture.h"
#include "VantleNodeKit/Node/PermissionModeNotice.h"

namespace vantle::NodePermissionsTests {
namespace {

using namespace test;
using nlohmann::json;

std::size_t backTabs(const std::string& typed) {
    std::size_t count = 0;
    // Stepping on by one byte loses and repeats nothing, as the three-byte sequence cannot overlap
    // itself.
    for (std::size_t at = typed.find("\x1b[Z"); at != std::string::npos; at = typed.find("\x1b[Z", at + 1))
        ++count;
    return count;
}

// The fake claude cycles manual, accept edits, plan, auto: what the screen shows after each back-tab.
const std::vector<PermissionMode> cycle{PermissionMode::acceptEdits, PermissionMode::plan,
                                        PermissionMode::auto_,       PermissionMode::manual,
                                        PermissionMode::acceptEdits, PermissionMode::plan};

struct ModeSession : SessionFixture {
    std::filesystem::path log = folder / "claude.log";
    WorkspaceSession session;
    std::shared_ptr<SessionHost> host;

    // A trust of "1" makes the fake claude open with its folder trust dialog, "0" with the manual
    // mode.
    explicit ModeSession(const char* trust = "0")
        : SessionFixture([&](Node::Configuration& configuration) {
              configuration.claudePath = fakeClaude;
              // The path is built from folder again because this callback is handed to the base
              // constructor, before the member log is initialised.
              configuration.environment = {{"FAKE_CLAUDE_LOG", (folder / "claude.log").string()},
                                           {"FAKE_CLAUDE_TRUST", trust},
                                           {"CLAUDE_CONFIG_DIR", folder.path().string()},
                                           {"PATH", "/usr/bin:/bin"}};
          }) {
        session = addListedSession();
        node->startClaude(session.id);
        host = node->host(session.id);
        // Either screen counts as started, since the trust dialog hides the mode until it is
        // answered.
        EXPECT_TRUE(runUntil([&] { return shows(PermissionMode::manual) || trustPrompt(); }));
    }
    ~ModeSession() {
        // The exit is awaited here, while the base's node, executor and folder still exist; they
        // go after this body.
        host->terminate();
        runUntil([&] { return exitCodeOf(host->core).has_value(); });
    }
    // False as well while the screen shows no mode that detect knows.
    bool shows(PermissionMode mode) { return PermissionMode::detect(host->screen()) == mode; }
    bool trustPrompt() { return FolderTrustPrompt::detect(host->screen()).has_value(); }
    // One press at a time: the next look at the screen comes once the last press has shown.
    void pressesShow(std::size_t presses) {
        for (std::size_t press = 0; press < presses; ++press) {
            // A failed ASSERT leaves only this helper, which has to return void for it; the
            // calling test goes on to its own checks.
            ASSERT_TRUE(runUntil([&] { return shows(cycle[press]); }));
            // Brings on the node's next look: it presses again, or stops if the wanted mode is
            // there. After the sixth press this is the step that ends in the notice.
            executor.advance(250ms);
        }
    }
};

TEST(NodePermissions, TheModeIsPressedUntilTheScreenShowsIt) {
    ModeSession fixture;
    fixture.node->setPermissionMode("plan", fixture.session.id);
    fixture.pressesShow(2);
    // Time for many more looks; the count staying at two shows that the pressing ended with plan
    // on the screen.
    fixture.executor.advance(std::chrono::seconds(3));
    EXPECT_EQ(backTabs(typedInto(fixture.log)), 2u);
    EXPECT_FALSE(fixture.host->notice);

    // The mode on screen already: no key at all.
    fixture.node->setPermissionMode("plan", fixture.session.id);
    // A name that is no mode is dropped without a key or an error.
    fixture.node->setPermissionMode("no such mode", fixture.session.id);
    fixture.executor.advance(std::chrono::seconds(3));
    EXPECT_EQ(backTabs(typedInto(fixture.log)), 2u);
}

TEST(NodePermissions, AModeClaudeDoesNotOfferEndsInANoticeAfterSixPresses) {
    ModeSession fixture;
    // dontAsk is not in the cycle, so no look at the screen can match and the node runs through
    // its full six presses.
    fixture.node->setPermissionMode("dontAsk", fixture.session.id);
    fixture.pressesShow(6);
    EXPECT_EQ(fixture.host->notice,
              "묻지 않기는 지금 켤 수 없어요. Claude Code 설정에서 먼저 허용해야 해요.");
    EXPECT_EQ(backTabs(typedInto(fixture.log)), 6u);
    // The notice clears itself after five seconds.
    fixture.executor.advance(5s);
    EXPECT_FALSE(fixture.host->notice);
}

// The flag is weighed before the permission: bypassPermissions launched with it gets the general
// text even when not allowed. Without the flag, the text asks for a restart if allowed, or for the
// setting if not. Other modes get the general text whatever the two values are.
TEST(NodePermissions, NoticeForAModeOutOfReach) {
    struct Case {
        PermissionMode wanted;
        bool allowed;
        bool launchedWithFlag;
        std::string text;
    };
    const std::vector<Case> cases{
        {PermissionMode::bypassPermissions, true, false,
         "권한 확인 건너뛰기를 허용했어요. 이 세션을 다시 시작하면 켤 수 있어요."},
        {PermissionMode::bypassPermissions, false, false,
         "권한 확인 건너뛰기는 꺼져 있어요. 이 PC의 설정 › 권한 확인 건너뛰기 허용을 켜 주세요."},
        {PermissionMode::bypassPermissions, false, true,
         "권한 확인 건너뛰기는 지금 켤 수 없어요. Claude Code 설정에서 먼저 허용해야 해요."},
        {PermissionMode::acceptEdits, true, true,
         "편집 자동 승인는 지금 켤 수 없어요. Claude Code 설정에서 먼저 허용해야 해요."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PermissionModeNotice::text(c.wanted, c.allowed, c.launchedWithFlag), c.text);
}

// The same notice twice: the first one's timer must not cut the second short.
TEST(NodePermissions, ANoticeStaysItsWholeTimeEvenWhenRepeated) {
    NodeFixture fixture;
    const auto host = fixture.addSession();
    fixture.node->showNotice("A", host->id);
    fixture.executor.advance(std::chrono::seconds(3));
    fixture.node->showNotice("A", host->id);
    // The first timer would fire at 5 s and the second at 3 + 5 = 8 s. This stops at 7.9 s, past
    // the first and just short of the second.
    fixture.executor.advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(host->notice, "A");
    fixture.executor.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(host->notice);
}

TEST(NodePermissions, TrustingTheFolderTypesTheKeysThenRedraws) {
    ModeSession fixture("1");
    ASSERT_TRUE(fixture.trustPrompt());
    const auto started = fixture.executor.now();
    fixture.node->trustFolder(fixture.session.id);
    // Covers the pause after the down arrow and the one after Enter, 240 ms together; the settling
    // time has not passed yet.
    fixture.executor.advance(2 * 120ms);
    EXPECT_TRUE(fixture.runUntil([&] { return fixture.shows(PermissionMode::manual); }));
    EXPECT_EQ(typedInto(fixture.log), "\x1b[B\r");
    // The dialog is already gone, yet the redraw still waits for claude to settle.
    EXPECT_FALSE(fixture.host->lastNudge);
    fixture.executor.advance(1500ms);
    // 0.12 s after each of the two keys, then 1.5 s for claude to settle.
    ASSERT_TRUE(fixture.host->lastNudge);
    EXPECT_EQ(*fixture.host->lastNudge, fixture.wallNow());
    // 2 × 120 + 1500 = 1740 ms. The sum is exact because runUntil leaves the executor's clock
    // alone.
    EXPECT_EQ(fixture.executor.now() - started, std::chrono::milliseconds(1740));
    // No dialog on the screen: nothing is typed.
    fixture.node->trustFolder(fixture.session.id);
    fixture.executor.advance(std::chrono::seconds(2));
    EXPECT_EQ(typedInto(fixture.log), "\x1b[B\r");
}

TEST(NodePermissions, AnAnswerGoesBackOnTheHeldConnection) {
    const json question{{"question", "Which colour?"}, {"header", "Colour"}};
    struct Case {
        const char* name;
        ClientMessage::Decision decision;
        json input;
        // What has to follow the blank line after the headers; empty when the decision is left to
        // the terminal.
        std::string body;
        bool stillWaiting;
    };
    const std::vector<Case> cases{
        {"allow",
         {ClientMessage::Decision::Kind::allow},
         {{"command", "ls"}},
         HookResponse::permission({PermissionDecision::Allow{}}),
         false},
        {"deny",
         {ClientMessage::Decision::Kind::deny},
         {{"command", "ls"}},
         HookResponse::permission({PermissionDecision::Deny{HookResponse::denialMessage}}),
         false},
        {"answers",
         {ClientMessage::Decision::Kind::answers, {{"Which colour?", "Blue"}}},
         {{"questions", json::array({question})}},
         HookResponse::answer(JSONValue::fromJSON(json::array({question})), {{"Which colour?", "Blue"}}),
         false},
        {"answers without questions",
         {ClientMessage::Decision::Kind::answers, {{"Q", "A"}}},
         json(nullptr),
         HookResponse::answer(JSONValue(JSONValue::Array{}), {{"Q", "A"}}),
         false},
        // Left to claude's own dialog in the terminal: the session still waits there.
        {"terminal", {ClientMessage::Decision::Kind::terminal}, {{"command", "ls"}}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture fixture;
        const WorkspaceSession session = fixture.addListedSession();
        const auto host = fixture.node->host(session.id);
        HeldConnection held;
        const UUID request = UUID::random();
        // The tool name is the same in each case; only the input changes, so the body expected
        // back depends on the decision and the input.
        const json hook = hookBody(session, "PermissionRequest",
                                   {{"tool_name", "AskUserQuestion"}, {"tool_input", c.input}});
        // Holding the request keeps the connection open without a reply, so that answer() can find
        // it later by the same id.
        fixture.node->handle(posted(*fixture.node, session.id, "hook", hook).holding(request),
                             held.connection);
        ASSERT_EQ(host->core.state.display().is<SessionDisplay::AwaitingPermission>(), true);

        fixture.node->answer(request, session.id, c.decision);
        const std::string reply = held.answer();
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200"));
        // The blank line is part of the match, so an empty body means that nothing at all follows
        // the headers.
        EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.body)) << reply;
        // Reads as "a reply with a body is marked as JSON"; the empty one is let off.
        EXPECT_EQ(c.body.empty() || reply.find("Content-Type: application/json") != std::string::npos, true);
        // The request is forgotten on both sides, in the session's list and among the held
        // connections, even when the terminal takes over.
        EXPECT_TRUE(host->core.permissions.empty());
        EXPECT_FALSE(host->held.contains(request));
        EXPECT_EQ(host->core.state.display().is<SessionDisplay::AwaitingPermission>(), c.stillWaiting);

        // A second answer to the same request changes nothing.
        fixture.node->answer(request, session.id, c.decision);
    }
}

} // namespace
} // namespace vantle::NodePermissionsTests
