/*
 * Covers the requests for permission that a session can have open: how questions are read from a
 * tool's input, when a request can be answered as a question, and how the terminal tracker follows
 * open requests. The tracker turns each hook into a list of signals and a next tracker, and it
 * reads the agent tree, which must already include that hook. A small driver class keeps both
 * between calls. One test also folds the signals into a session state, to show that the count on
 * display comes out right.
 */
#include "Core/PendingPermission.h"
#include "Core/SessionState.h"
#include "Core/TerminalPermissionTracker.h"

#include <gtest/gtest.h>

namespace vantle::PendingPermissionTests {
namespace {

// The text must be valid JSON, as the decoded optional is dereferenced unchecked.
JSONValue json(std::string_view text) {
    return *JSONValue::decode(text);
}

// A request of the main agent, which is what the absent agent id stands for, under a fresh id.
PendingPermission permission(std::string tool, std::string_view input) {
    return {UUID::random(), std::nullopt, std::move(tool), json(input)};
}

TEST(UserQuestion, SkipsMalformedQuestionsAndOptions) {
    // Damage is dropped at the smallest level possible. An option without a text label goes, but
    // one with a bad description loses just the description; a question without text goes, but one
    // with unusable options stays with none. The string "true" is not a boolean, so multiSelect
    // stays false.
    auto questions = UserQuestion::parse(json(R"({"questions":[
        {"header":"Pick","question":"Which?","multiSelect":"true","options":[
            {"label":"A","description":"first"},{"label":7},{"label":"B","description":3},"C",{}]},
        {"header":"No question here"},
        {"question":"Why?","multiSelect":true,"options":"none"}]})"));
    std::vector<UserQuestion> expected{
        {"Which?", "Pick", {{"A", "first"}, {"B", std::nullopt}}, false},
        {"Why?", std::nullopt, {}, true},
    };
    EXPECT_EQ(questions, expected);
    EXPECT_TRUE(UserQuestion::parse(json(R"({"questions":{"question":"x"}})")).empty());
    EXPECT_TRUE(UserQuestion::parse(JSONValue()).empty());
}

TEST(PendingPermission, OnlyAQuestionToolWithSingleChoicesIsAnswerable) {
    const char* answerable = R"({"questions":[{"question":"Q","options":[{"label":"A"}]}]})";
    EXPECT_TRUE(permission("AskUserQuestion", answerable).isAnswerableQuestion());
    EXPECT_FALSE(permission("Bash", answerable).isAnswerableQuestion());
    EXPECT_TRUE(permission("Bash", answerable).questions().empty());
    EXPECT_FALSE(permission("AskUserQuestion", "null").isAnswerableQuestion());
    EXPECT_FALSE(permission("AskUserQuestion", R"({"questions":[]})").isAnswerableQuestion());
    // One unsuitable question spoils the whole request: a multiple choice here and a question
    // without options below, each beside a first question that would be answerable alone.
    EXPECT_FALSE(permission("AskUserQuestion", R"({"questions":[{"question":"Q","options":[{"label":"A"}]},
        {"question":"R","multiSelect":true,"options":[{"label":"B"}]}]})")
                     .isAnswerableQuestion());
    EXPECT_FALSE(permission("AskUserQuestion", R"({"questions":[{"question":"Q","options":[{"label":"A"}]},
        {"question":"R","options":[]}]})")
                     .isAnswerableQuestion());
}

TEST(PendingPermission, IsMadeOnlyFromAPermissionRequest) {
    UUID id = UUID::random();
    HookEnvelope request{
        "s1", {}, {}, "a1", "Explore", {}, {HookEvent::PermissionRequest{"Edit", JSONValue(1)}}};
    EXPECT_EQ(PendingPermission::make(id, request), (PendingPermission{id, "a1", "Edit", JSONValue(1)}));
    // Any other event, such as this notification, gives no request.
    HookEnvelope other{"s1", {}, {}, {}, {}, {}, {HookEvent::Notification{"m", {}}}};
    EXPECT_FALSE(PendingPermission::make(id, other));
}

// Drives a tracker, and the sub-agent tree it reads, through hooks of (agent, event) and
// collects the signals.
class Tracker {
public:
    std::vector<SessionSignal> hook(std::optional<std::string> agent, HookEvent event) {
        const HookEnvelope envelope{
            "s1", {}, {}, agent, agent ? "t" : std::optional<std::string>{}, {}, std::move(event)};
        // The tree takes in the event before the tracker reads it, so the tracker sees the agents
        // as they are after this hook. The event was moved into the envelope, which serves both
        // calls.
        agents = std::move(agents).applying(envelope, {});
        auto [next, signals] = tracker.signals(envelope, agents);
        tracker = std::move(next);
        return signals;
    }
    // The other way a request ends: it was answered directly, with no tool event from the agent,
    // so there is no hook signal to pass on.
    std::vector<SessionSignal> answered(std::optional<std::string> agent) {
        auto [next, signals] = tracker.answered(agent);
        tracker = std::move(next);
        return signals;
    }
    TerminalPermissionTracker tracker;
    AgentTree agents;
};

const HookEvent request{HookEvent::PermissionRequest{"Bash", {}}};
const HookEvent preTool{HookEvent::PreToolUse{{"Bash", {}, {}, {}}}};
const SessionSignal resolved{SessionSignal::PermissionResolved{}};
SessionSignal hookSignal(HookEvent event) {
    return {SessionSignal::Hook{std::move(event)}};
}

TEST(TerminalPermissionTracker, AToolEventOfTheAskingAgentResolvesOneRequest) {
    Tracker t;
    EXPECT_EQ(t.hook(std::nullopt, request), std::vector{hookSignal(request)});
    t.hook(std::nullopt, request);
    t.hook("a1", request);
    // Agent a2 has nothing open, so its tool event leaves the requests of the others alone and is
    // merely passed on.
    EXPECT_EQ(t.hook("a2", preTool), std::vector{hookSignal(preTool)});
    // The main agent has two requests open and a tool event resolves one of them, leaving one main
    // request and that of a1. The resolution comes before the hook's own signal.
    EXPECT_EQ(t.hook(std::nullopt, preTool), (std::vector{resolved, hookSignal(preTool)}));
    EXPECT_EQ(t.tracker.pendingAgents, (std::vector<std::optional<std::string>>{std::nullopt, "a1"}));
    EXPECT_EQ(t.answered("a1"), std::vector{resolved});
    // The request of a1 is gone after the first answer, so a repeated answer must not lower the
    // count again.
    EXPECT_EQ(t.answered("a1"), std::vector<SessionSignal>{});
}

TEST(TerminalPermissionTracker, StopEndsTheTurnsRequests) {
    Tracker t;
    t.hook(std::nullopt, request);
    t.hook("a1", request);
    HookEvent stop{HookEvent::Stop{{}, 0, {}}};
    // The open requests are dropped without a resolution signal for each; the stop signal is the
    // only one sent. The tool event afterwards shows that nothing is left to resolve.
    EXPECT_EQ(t.hook(std::nullopt, stop), std::vector{hookSignal(stop)});
    EXPECT_TRUE(t.tracker.pendingAgents.empty());
    EXPECT_EQ(t.hook(std::nullopt, preTool), std::vector{hookSignal(preTool)});

    t.hook("a1", request);
    // A failed stop of the main agent clears the list in the same way, even though the open
    // request belongs to a1.
    EXPECT_EQ(t.hook(std::nullopt, {HookEvent::StopFailure{}}).size(), 1u);
    EXPECT_TRUE(t.tracker.pendingAgents.empty());
}

TEST(TerminalPermissionTracker, ASubagentsStopEndsEveryRequestItLeftOpen) {
    Tracker t;
    t.hook("a1", request);
    t.hook(std::nullopt, request);
    t.hook("a1", request);
    t.hook("a2", request);
    const HookEvent stopped{HookEvent::SubagentStop{"a1", "t", {}, {}}};
    // Two of the four open requests belong to a1, so two resolutions precede the stop signal. The
    // requests of the main agent and a2 keep their order, and a second stop of a1 finds nothing
    // more to resolve.
    EXPECT_EQ(t.hook("a1", stopped), (std::vector{resolved, resolved, hookSignal(stopped)}));
    EXPECT_EQ(t.tracker.pendingAgents, (std::vector<std::optional<std::string>>{std::nullopt, "a2"}));
    EXPECT_EQ(t.hook("a1", stopped), std::vector{hookSignal(stopped)});
}

// claude ends the main turn while a background sub-agent still waits for its answer; that
// request stays open and is counted again after the stop.
TEST(TerminalPermissionTracker, StopKeepsRequestsOfBackgroundSubagents) {
    Tracker t;
    t.hook(std::nullopt, request);
    t.hook("a1", request);
    t.hook("a2", request);
    // Only a1 is named as still running in the background, so the requests of the main agent and
    // a2 end with the turn.
    HookEvent stop{HookEvent::Stop{"bg", 1, {"a1"}}};
    auto signals = t.hook(std::nullopt, stop);
    EXPECT_EQ(t.tracker.pendingAgents, (std::vector<std::optional<std::string>>{"a1"}));

    // Starts from the three requests opened above. Applying the signals in order must end at one,
    // for a1: a stop signal alone would lose it, and leaving the old count would show three.
    SessionState state{{SessionState::Phase::Working{}}, 3};
    for (const auto& signal : signals)
        state = SessionState::reduce(state, signal);
    EXPECT_EQ(state.display(), (SessionDisplay{SessionDisplay::AwaitingPermission{1}}));
}

// In auto mode claude asks in its own terminal and sends only notices (recorded from claude
// 2.1.345): with no request open, the first such notice counts as one request of the main agent.
TEST(TerminalPermissionTracker, ATerminalDialogWithoutARequestCountsAsOne) {
    const HookEvent needsInput{HookEvent::Notification{"Auto mode can't check", "agent_needs_input"}};
    const HookEvent prompt{HookEvent::Notification{"Claude needs your permission", "permission_prompt"}};
    const HookEvent idle{HookEvent::Notification{"Claude is waiting for your input", "idle_prompt"}};
    const HookEvent untyped{HookEvent::Notification{"Claude needs your permission", std::nullopt}};
    Tracker t;
    EXPECT_EQ(t.hook(std::nullopt, idle), std::vector{hookSignal(idle)});
    EXPECT_EQ(t.hook(std::nullopt, untyped), std::vector{hookSignal(untyped)});
    // A request with no tool name or input stands in for the dialog, since the notice does not say
    // what was asked. It follows the notice's own signal.
    const SessionSignal counted = hookSignal({HookEvent::PermissionRequest{}});
    EXPECT_EQ(t.hook(std::nullopt, needsInput), (std::vector{hookSignal(needsInput), counted}));
    // The second notice about the same dialog adds nothing, because a request is now open. The
    // tool event below then resolves it like any other request.
    EXPECT_EQ(t.hook(std::nullopt, prompt), std::vector{hookSignal(prompt)});
    EXPECT_EQ(t.tracker.pendingAgents, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(t.hook(std::nullopt, preTool), (std::vector{resolved, hookSignal(preTool)}));

    // A request the node saw is already counted; the notice that follows it adds nothing.
    t.hook("a1", request);
    EXPECT_EQ(t.hook(std::nullopt, prompt), std::vector{hookSignal(prompt)});
    EXPECT_EQ(t.tracker.pendingAgents, (std::vector<std::optional<std::string>>{"a1"}));
}

} // namespace
} // namespace vantle::PendingPermissionTests
