/*
 * Drives a session core through hooks, process signals, status reports and device answers, and
 * checks what devices would see. Applying a hook returns the display before and after it. Two
 * records run side by side: the list of held requests, changed by addPermission and
 * removePermission, and the state's open requests, raised by permission hooks and lowered by
 * answeredPermission or later hooks. Tests that need a busy session begin with working(), which
 * starts the process and submits a prompt. The dialog table at the end runs whole conversations
 * through one loop to check which agent an open dialog belongs to.
 */
#include "Core/SessionCore.h"
#include "SessionDisplayText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <variant>

namespace vantle::SessionCoreTests {
namespace {

using namespace std::chrono_literals;
using Display = SessionDisplay;
using OptText = std::optional<std::string>;

const SessionCore::Time t0{1000s};
const InterruptGate::Instant m0{100s};

// Without an agent the hook comes from the main agent; with one, the envelope also gets an agent
// type. The agent is used twice, so it is copied, while mode and event are moved.
HookEnvelope hook(HookEvent event, OptText agent = {}, OptText mode = {}) {
    return {"s1", {}, {}, agent, agent ? OptText("Explore") : OptText(), std::move(mode), std::move(event)};
}
HookEnvelope prompt() {
    return hook({HookEvent::UserPromptSubmit{"go"}});
}
HookEnvelope permissionRequest(OptText agent = {}) {
    return hook({HookEvent::PermissionRequest{"Bash", JSONValue()}}, std::move(agent));
}
HookEnvelope preTool(OptText agent = {}) {
    return hook({HookEvent::PreToolUse{{"Bash", "t1", JSONValue(), {}}}}, std::move(agent));
}
HookEnvelope stop(OptText message) {
    return hook({HookEvent::Stop{std::move(message), 0, {}}});
}
PendingPermission pending(UUID id, OptText agent = {}) {
    return {id, std::move(agent), "Bash", JSONValue()};
}
StatusLineInfo report() {
    StatusLineInfo info;
    info.model = "Opus";
    return info;
}

// A core with a running process whose state is working.
SessionCore working() {
    SessionCore core;
    core.processStarted(t0);
    core.apply(prompt(), t0);
    return core;
}

// Readiness needs the flag passed in, a status report, no launch error and no exit; the steps
// below take them away one at a time.
TEST(SessionCore, IsReadyOnceTheRunningProcessReportedItsStatus) {
    SessionCore core;
    core.processStarted(t0);
    EXPECT_FALSE(core.isReady(true)) << "no status line yet";
    core.apply(report());
    EXPECT_TRUE(core.isReady(true));
    EXPECT_FALSE(core.isReady(false));
    core.failLaunch("claude not found");
    EXPECT_FALSE(core.isReady(true));
    // Starting again clears the error and the old status, so the report has to be repeated before
    // the exit is tested.
    core.processStarted(t0);
    core.apply(report());
    core.apply(SessionSignal{SessionSignal::ProcessExited{0}}, t0);
    EXPECT_FALSE(core.isReady(true));
}

TEST(SessionCore, AHeldPermissionIsCountedAndAnswered) {
    SessionCore core = working();
    const UUID id = UUID::random();
    core.addPermission(pending(id));
    // The held entry alone leaves the display at Working; the hook is what raises the count to 1.
    auto [before, after] = core.apply(permissionRequest(), t0);
    EXPECT_EQ(before, Display{Display::Working{}});
    EXPECT_EQ(after, Display{Display::AwaitingPermission{1}});
    EXPECT_TRUE(core.isInterruptible(true));

    // Removing takes the entry from the list by ID and hands it back; a second removal finds
    // nothing. The count is lowered separately by answeredPermission, where no agent means the
    // main one.
    EXPECT_EQ(core.removePermission(id), pending(id));
    EXPECT_TRUE(core.permissions.empty());
    EXPECT_EQ(core.removePermission(id), std::nullopt);
    core.answeredPermission(std::nullopt);
    EXPECT_EQ(core.state.display(), Display{Display::Working{}});
    core.answeredPermission(std::nullopt);
    EXPECT_EQ(core.state.display(), Display{Display::Working{}}) << "no open request left: nothing changes";
}

TEST(SessionCore, RemovingAPermissionDropsEveryEntryWithItsID) {
    SessionCore core;
    const UUID a = UUID::random(), b = UUID::random();
    core.addPermission(pending(a, "first"));
    core.addPermission(pending(b));
    core.addPermission(pending(a, "second"));
    // Two entries share ID a. The first is returned and both go, leaving b.
    EXPECT_EQ(core.removePermission(a), pending(a, "first"));
    EXPECT_EQ(core.permissions, std::vector{pending(b)});
}

TEST(SessionCore, ARequestAnsweredInTheTerminalIsResolvedByTheNextToolHook) {
    SessionCore core = working();
    core.apply(permissionRequest(), t0);
    // No answer goes through the core: a tool of the same agent starting shows that its request
    // was settled in the terminal.
    auto [before, after] = core.apply(preTool(), t0);
    EXPECT_EQ(before, Display{Display::AwaitingPermission{1}});
    EXPECT_EQ(after, Display{Display::Working{}});
}

TEST(SessionCore, OnlyTheMainAgentSetsThePermissionMode) {
    SessionCore core;
    // The mode travels in the envelope, so a plain notification can change it; "default" is stored
    // as manual.
    core.apply(hook({HookEvent::Notification{"x", {}}}, {}, "default"), t0);
    EXPECT_EQ(core.permissionMode, PermissionMode::manual);
    core.apply(hook({HookEvent::Notification{"x", {}}}, "a1", "plan"), t0);
    EXPECT_EQ(core.permissionMode, PermissionMode::manual) << "a sub-agent's mode";
    core.apply(hook({HookEvent::Notification{"x", {}}}, {}, "sideways"), t0);
    EXPECT_EQ(core.permissionMode, PermissionMode::manual) << "an unknown mode";
    core.apply(hook({HookEvent::Notification{"x", {}}}, {}, "acceptEdits"), t0);
    EXPECT_EQ(core.permissionMode, PermissionMode::acceptEdits);
}

TEST(SessionCore, AStopWithoutMessageKeepsTheLastOne) {
    SessionCore core = working();
    core.apply(stop("Done."), t0);
    // The new prompt starts a second turn, whose stop has no text; the first turn's "Done." must
    // survive it.
    core.apply(prompt(), t0);
    core.apply(stop(std::nullopt), t0);
    EXPECT_EQ(core.lastMessage, "Done.");
}

TEST(SessionCore, InterruptsAreSpacedAndOnlyForBusySessions) {
    SessionCore finished = working();
    finished.apply(stop("x"), t0);
    EXPECT_FALSE(finished.beginInterrupt(m0, t0));

    SessionCore core = working();
    core.addPermission(pending(UUID::random()));
    // One accepted interrupt does three things: it drops held requests, sets the leftover flag and
    // makes the state idle.
    EXPECT_TRUE(core.beginInterrupt(m0, t0));
    EXPECT_TRUE(core.permissions.empty());
    EXPECT_TRUE(core.inputMayHaveLeftover);
    EXPECT_EQ(core.state.display(), Display{Display::Idle{}});

    core.apply(prompt(), t0);
    // The gate opens again two seconds after the last accepted interrupt: m0 + 1s is refused and
    // leaves the state Working, m0 + 2s passes.
    EXPECT_FALSE(core.beginInterrupt(m0 + 1s, t0)) << "one second later";
    EXPECT_EQ(core.state.display(), Display{Display::Working{}});
    EXPECT_TRUE(core.beginInterrupt(m0 + 2s, t0));

    // Reads the flag and clears it in one call, so two accepted interrupts still give a single
    // true.
    EXPECT_TRUE(core.takeLeftoverFlag());
    EXPECT_FALSE(core.takeLeftoverFlag());
}

TEST(SessionCore, FollowingAnotherTranscriptStartsTheChangedFilesOver) {
    SessionCore core;
    const JSONValue input(JSONValue::Object{{"file_path", "/w/a"}});
    core.follow("/t/1.jsonl");
    core.apply(hook({HookEvent::PostToolUse{{"Edit", "t", input, {}}}}), t0);
    // Following the same path again must keep the list; a different path empties it.
    core.follow("/t/1.jsonl");
    EXPECT_THAT(core.changes.paths(), testing::ElementsAre("/w/a"));
    core.follow("/t/2.jsonl");
    EXPECT_TRUE(core.changes.paths().empty());
    EXPECT_EQ(core.transcriptPath, "/t/2.jsonl");
}

TEST(SessionCore, ShowTakesTheChatAndItsEdits) {
    SessionCore core;
    // Both entries carry the tool ID "t", which ties the result to its call. The changed path is
    // the file_path in the Write's input.
    ChatLog log = ChatLog::empty().appending(
        {{TranscriptEntry::ToolUse{"a#0", "t", "Write", JSONValue(JSONValue::Object{{"file_path", "/w/b"}})}},
         {TranscriptEntry::ToolResult{"u#0", "t", {ToolResultContent::Text{"ok"}}, false}}});
    core.show(log);
    EXPECT_EQ(core.chat, log);
    EXPECT_THAT(core.changes.paths(), testing::ElementsAre("/w/b"));
}

TEST(SessionCore, AfterExitHooksStillUpdateSubagentsButNotTheDisplay) {
    SessionCore core = working();
    core.apply(SessionSignal{SessionSignal::ProcessExited{3}}, t0);
    auto [before, after] = core.apply(hook({HookEvent::SubagentStart{"a1", "Explore"}}, "a1"), t0 + 1s);
    // Exited stays the display, though the started agent is still recorded and a late stop still
    // updates the last message.
    EXPECT_EQ(after, (Display{Display::Exited{3}}));
    EXPECT_EQ(core.agents.agents.size(), 1u);
    core.apply(stop("late"), t0);
    EXPECT_EQ(core.lastMessage, "late");
}

TEST(SessionCore, ProcessStartedKeepsTheChatAndDropsWhatBelongedToTheProcess) {
    SessionCore core = working();
    core.follow("/t/1.jsonl");
    core.show(ChatLog::empty().appending({{TranscriptEntry::UserText{"u", "hi"}}}));
    core.apply(hook({HookEvent::SubagentStart{"a1", "Explore"}}, "a1"), t0);
    core.apply(report());
    core.failLaunch("x");
    core.addPermission(pending(UUID::random()));
    core.apply(permissionRequest(), t0);
    core.apply(stop("bye"), t0);

    // The start resets status, launch error, held requests, sub-agents and state, and takes its
    // time from the argument. Chat, transcript path and last message belong to the conversation
    // and stay.
    core.processStarted(t0 + 5s);
    EXPECT_EQ(core.launchedAt, t0 + 5s);
    EXPECT_FALSE(core.status);
    EXPECT_FALSE(core.launchError);
    EXPECT_TRUE(core.permissions.empty());
    EXPECT_TRUE(core.agents.agents.empty());
    EXPECT_EQ(core.state, SessionState::initial());
    EXPECT_EQ(core.chat.firstUserText(), "hi");
    EXPECT_EQ(core.transcriptPath, "/t/1.jsonl");
    EXPECT_EQ(core.lastMessage, "bye");
    core.apply(preTool(), t0);
    EXPECT_EQ(core.state.pendingPermissions, 0) << "the old process's open request is forgotten";
}

// A session driven step by step: each step is a hook, or a device answering a held request of
// an agent, followed by the display devices would see.
namespace dialogs {

struct Answered {
    OptText agent;
};
struct Step {
    std::variant<HookEnvelope, Answered> input;
    Display after;
};
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Inside this namespace `working` is a display and hides the function of the same name outside.
// Both constants must stay above the table, which copies them when it is initialised.
const Display working{Display::Working{}}, finished{Display::Finished{}};
Display awaiting(std::int64_t count) {
    return {Display::AwaitingPermission{count}};
}

// Fits events that wrap one tool call, such as PreToolUse and PostToolUse; the four fields are
// name, call ID, input and started sub-agent.
template <typename Event>
HookEnvelope tool(const char* name, const char* id, OptText agent = {}) {
    return hook({Event{{name, id, JSONValue(), {}}}}, std::move(agent));
}
// The call ID depends on who calls, so bash and bashDone for the same agent form a pair. Different
// sub-agents would share "sub-bash"; the table uses just one, a1.
HookEnvelope bash(OptText agent = {}) {
    return tool<HookEvent::PreToolUse>("Bash", agent ? "sub-bash" : "main-bash", agent);
}
HookEnvelope bashDone(OptText agent = {}) {
    return tool<HookEvent::PostToolUse>("Bash", agent ? "sub-bash" : "main-bash", agent);
}
// The main agent's Agent call, and its completion naming the sub-agent it started.
HookEnvelope launch() {
    // "call" is also the ID in launched, which pairs the two hooks.
    return hook({HookEvent::PreToolUse{
        {"Agent", "call", JSONValue(JSONValue::Object{{"subagent_type", "Explore"}}), {}}}});
}
HookEnvelope launched(const char* agent) {
    return hook({HookEvent::PostToolUse{{"Agent", "call", JSONValue(), agent}}});
}
HookEnvelope started(const char* agent) {
    return hook({HookEvent::SubagentStart{agent, "Explore"}}, agent);
}
HookEnvelope stopped(const char* agent) {
    return hook({HookEvent::SubagentStop{agent, "Explore", {}, {}}}, agent);
}
// The main turn ends while these sub-agents go on in the background.
HookEnvelope stopLeaving(std::vector<std::string> background) {
    // Counted before the list is moved into the event.
    const auto count = static_cast<std::int64_t>(background.size());
    return hook({HookEvent::Stop{{}, count, std::move(background)}});
}
// claude's notice that its terminal shows a permission dialog; recorded notices name no agent.
HookEnvelope dialog(OptText agent = {}) {
    return hook({HookEvent::Notification{"Claude needs your permission", "permission_prompt"}},
                std::move(agent));
}

// An unnamed dialog goes to the agent whose tool was announced but has not finished; with several
// such agents it goes to the main one. It ends when that agent's tool completes or the agent
// stops, and other agents' hooks leave it open. After bash("a1"), bash() and dialog() the count is
// 1; bashDone("a1") leaves it at 1 and bashDone() brings back Working. A held request followed by
// its own dialog stays at 1, not 2. A stop that leaves background sub-agents shows Working, not
// Finished.
const std::vector<Case> cases{
    {"the main agent's dialog ends when its tool runs",
     {{prompt(), working},
      {bash(), working},
      {dialog(), awaiting(1)},
      {bashDone(), working},
      {stop({}), finished}}},
    {"the main agent's dialog refused: its stop ends it",
     {{prompt(), working}, {bash(), working}, {dialog(), awaiting(1)}, {stop({}), finished}}},
    {"a foreground sub-agent's dialog ends when its tool runs",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {bash("a1"), working},
      {dialog(), awaiting(1)},
      {bashDone("a1"), working},
      {stopped("a1"), working},
      {launched("a1"), working},
      {stop({}), finished}}},
    {"a foreground sub-agent's dialog refused: its stop ends it",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {bash("a1"), working},
      {dialog(), awaiting(1)},
      {stopped("a1"), working},
      {launched("a1"), working},
      {stop({}), finished}}},
    {"a background sub-agent's dialog ends when its tool runs, the main turn over",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {launched("a1"), working},
      {bash("a1"), working},
      {stopLeaving({"a1"}), working},
      {dialog(), awaiting(1)},
      {bashDone("a1"), working},
      {stopped("a1"), working},
      {prompt(), working},
      {stop({}), finished}}},
    {"a background sub-agent's dialog refused: its stop ends it",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {launched("a1"), working},
      {bash("a1"), working},
      {dialog(), awaiting(1)},
      {stopped("a1"), working},
      {stop({}), finished}}},
    {"the main agent's tools and stop leave a background sub-agent's dialog open",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {launched("a1"), working},
      {stopLeaving({"a1"}), working},
      {bash("a1"), working},
      {dialog(), awaiting(1)},
      {prompt(), awaiting(1)},
      {bash(), awaiting(1)},
      {bashDone(), awaiting(1)},
      {stopLeaving({"a1"}), awaiting(1)},
      {bashDone("a1"), working}}},
    {"a sub-agent's tools and stop leave the main agent's dialog open",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {launched("a1"), working},
      {bash(), working},
      {dialog(), awaiting(1)},
      {bash("a1"), awaiting(1)},
      {bashDone("a1"), awaiting(1)},
      {stopped("a1"), awaiting(1)},
      {bashDone(), working}}},
    {"a dialog whose notice names its agent is that agent's",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {launched("a1"), working},
      {bash(), working},
      {dialog("a1"), awaiting(1)},
      {bashDone(), awaiting(1)},
      {stopped("a1"), working}}},
    {"while several agents' tools await, an unnamed dialog is the main agent's",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {launched("a1"), working},
      {bash("a1"), working},
      {bash(), working},
      {dialog(), awaiting(1)},
      {bashDone("a1"), awaiting(1)},
      {bashDone(), working}}},
    {"the dialog of a sub-agent's held request counts once and ends with the device's answer",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {bash("a1"), working},
      {permissionRequest("a1"), awaiting(1)},
      {dialog(), awaiting(1)},
      {Answered{"a1"}, working},
      {bashDone("a1"), working}}},
    {"a sub-agent that stops leaves no request of its own open",
     {{prompt(), working},
      {launch(), working},
      {started("a1"), working},
      {bash("a1"), working},
      {permissionRequest("a1"), awaiting(1)},
      {stopped("a1"), working},
      {launched("a1"), working}}},
};

} // namespace dialogs

TEST(SessionCore, ATerminalDialogBelongsToTheAgentThatAskedAndEndsWithIt) {
    for (const dialogs::Case& dialogCase : dialogs::cases) {
        SessionCore core;
        core.processStarted(t0);
        for (std::size_t index = 0; index < dialogCase.steps.size(); ++index) {
            const dialogs::Step& step = dialogCase.steps[index];
            if (const auto* envelope = std::get_if<HookEnvelope>(&step.input))
                core.apply(*envelope, t0);
            else
                core.answeredPermission(std::get<dialogs::Answered>(step.input).agent);
            // Checked after each step, not just at the end, as a count that is wrong for a moment
            // would otherwise go unseen. The number in the message starts at 1.
            EXPECT_EQ(core.state.display(), step.after) << dialogCase.name << ", after step " << index + 1;
        }
    }
}

} // namespace
} // namespace vantle::SessionCoreTests
