// Replays hook sequences recorded from a real claude session through the router, the state
// machine, the permission tracker, the held permissions and the sub-agent tree, and checks
// what devices would see after each step.
#include "Core/AgentTree.h"
#include "Core/HookResponse.h"
#include "Core/HookRouter.h"
#include "Core/PendingPermission.h"
#include "Core/SessionState.h"
#include "Core/TerminalPermissionTracker.h"
#include "Platform/JSONText.h"
#include "SessionDisplayText.h"
#include "Support/TestsPath.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vantle::HookReplayTests {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Passed to the router as both the token sent and the token expected, so the token check succeeds
// for each replayed hook.
constexpr const char* token = "recorded-token";

// Reads one JSON value per line, and each line has to parse by itself because the result is
// dereferenced unchecked. A file that cannot be opened fails the EXPECT but does not end the
// function: the loop reads nothing and an empty vector comes back.
std::vector<Json> recording(const std::string& name) {
    std::ifstream file(test::testsPath("fixtures/core/hooks/") + name + ".jsonl");
    EXPECT_TRUE(file) << name;
    std::vector<Json> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(*JSONText::parse(line));
    return lines;
}

// What the node keeps of one session, driven the way the node drives it.
struct ReplayedSession {
    // Changed through reduce() alone, from the signals the tracker gives out.
    SessionState state;
    // Never updated in place: signals() and answered() return the next tracker together with the
    // signals, and the caller has to store it or the step is lost.
    TerminalPermissionTracker tracker;
    AgentTree agents;
    // Oldest first: receive() appends at the back and answer() takes from the front.
    std::vector<PendingPermission> permissions;
    // A clock of its own that moves one second per hook, so times increase steadily and a replay
    // does not depend on the real time.
    AgentTree::Time now{1000s};

    // Takes one recorded hook through routing, holding, the sub-agent tree, the tracker and the
    // state, in that order. A failed ASSERT leaves this function but not replay(), which goes on
    // with the next line, so later mismatches may follow from the first one.
    void receive(const Json& line) {
        // The line is const, so operator[] cannot add a missing key and needs each one to be
        // there. dump() writes the body anew, with the same content but not necessarily the
        // recorded spacing.
        const std::string route = line["path"], body = line["body"].dump();
        // The recorded header has to hold exactly this marker; the token that the router compares
        // is the constant above.
        ASSERT_EQ(line["headers"]["x-vantle-token"], "<token ok>");
        auto routed = HookRouter::route({route, token, body}, token);
        ASSERT_TRUE(routed) << body;
        RoutedMessage message = *routed;
        // A message that holds its response gets a random request id here, and that id is what
        // puts it on the permissions list below. holding() returns a new message, hence the
        // assignment.
        if (HookRouter::holdsResponse(message))
            message = message.holding(UUID::random());
        // Taken after the possible assignment to message, since this reference points into it. The
        // payload must be a hook, so a recorded line of kind "hook" cannot be a status line.
        const HookEnvelope& envelope = message.payload.as<RoutedMessage::Payload::Hook>()->envelope;
        if (message.requestID)
            permissions.push_back(*PendingPermission::make(*message.requestID, envelope));

        now += 1s;
        // The tree has to take the hook before the tracker does, because signals() is given the
        // tree and should see the sub-agents as they stand after this hook.
        agents = std::move(agents).applying(envelope, now);
        auto [next, signals] = tracker.signals(envelope, agents);
        tracker = std::move(next);
        reduce(signals);
    }

    // The device's answer goes out as the reply to the oldest held request. An empty reply
    // sends the user to claude's own dialog and resolves nothing yet.
    void answer(const Json& line) {
        // A recorded reply must follow the request it answers; with nothing held there is no front
        // element to read.
        ASSERT_FALSE(permissions.empty());
        // A copy, because the erase on the next line destroys the element, and its agentID and
        // input are still needed.
        PendingPermission held = permissions.front();
        permissions.erase(permissions.begin());
        // A reply_body that is not a string, such as null, counts as empty. The request has then
        // already left the list, but tracker and state stay put: in bash-terminal the display
        // remains "awaiting 1" after the reply and turns to "working" at PostToolUse.
        const std::string body = line["reply_body"].is_string() ? line["reply_body"].get<std::string>() : "";
        if (body.empty())
            return;
        // Compares text, not parsed JSON, so a change in key order or spacing in HookResponse
        // fails here too.
        EXPECT_EQ(body, ourReply(held, body));
        // The answer is reported for the agent that asked, so that a sub-agent's request is
        // resolved as its own and not as the main agent's.
        auto [next, signals] = tracker.answered(held.agentID);
        tracker = std::move(next);
        reduce(signals);
    }

    // Applies the signals in order, each to the state the previous one left. An empty list changes
    // nothing, which is how a late reply can leave "finished" standing.
    void reduce(const std::vector<SessionSignal>& signals) {
        for (const auto& signal : signals)
            state = SessionState::reduce(state, signal);
    }

    // The body this node sends for the decision the recorded reply carries.
    static std::string ourReply(const PendingPermission& held, const std::string& recorded) {
        // Copied by value because the parsed document is a temporary that is gone after this
        // statement.
        const Json decision = (*JSONText::parse(recorded))["hookSpecificOutput"]["decision"];
        // Three shapes of decision are told apart: a denial with its message, a plain allow, and
        // an allow with updatedInput, which is how a question is answered.
        if (decision["behavior"] == "deny")
            return HookResponse::permission({PermissionDecision::Deny{decision["message"]}});
        if (!decision.contains("updatedInput"))
            return HookResponse::permission({PermissionDecision::Allow{}});
        EXPECT_TRUE(held.isAnswerableQuestion());
        // The questions come from the held request and just the answers from the recording, so the
        // comparison in answer() also shows that the questions pass through unchanged.
        const JSONValue* questions = held.input.subscript("questions");
        return HookResponse::answer(
            questions ? *questions : JSONValue(JSONValue::Array{}),
            decision["updatedInput"]["answers"].get<std::map<std::string, std::string>>());
    }
};

// The held requests and the sub-agent tree as one line: the main agent's running tools, then
// each sub-agent (">" per level) with its status and current tool, then calls not yet tied to one.
std::string text(const ReplayedSession& session) {
    const AgentTree& tree = session.agents;
    std::string line = "held " + std::to_string(session.permissions.size()) + "; main [";
    // The line ends with "[" just before the first name, so a space goes in front of later ones:
    // Read and Edit together would give "main [Read Edit]".
    for (const ToolCall& tool : tree.mainTools)
        line += (line.ends_with('[') ? "" : " ") + tool.name;
    line += "]";
    for (const AgentTree::Row& row : tree.rows()) {
        const AgentNode& node = row.node;
        // Indexed by the numeric value of the node's status, so the order must match the enum, and
        // a further status would need an entry here or the lookup would run past the end.
        static constexpr const char* statuses[] = {"running", "finished", "interrupted"};
        // A row at depth 0 gets no ">", one at depth 2 gets ">>". A background sub-agent at the
        // top that runs Bash reads "general-purpose running background [Bash]".
        line += "; " + std::string(static_cast<std::size_t>(row.depth), '>') + node.type + " " +
                statuses[static_cast<int>(node.status)] + (node.runsInBackground ? " background" : "");
        if (const ToolCall* tool = node.currentTool())
            line += " [" + tool->name + "]";
    }
    // Left out when zero, as is the count of announced ones, so an expected line names them just
    // in the steps where something is waiting, such as "unclaimed 1" between the Agent call and
    // its SubagentStart.
    if (!tree.unclaimed.empty())
        line += "; unclaimed " + std::to_string(tree.unclaimed.size());
    if (!tree.announced.empty())
        line += "; announced " + std::to_string(tree.announced.size());
    return line;
}

// Runs a whole recording and returns the final session. Either list may be null when the caller
// does not want it. A list gets one entry per recorded line, replies included, so a request and
// its reply show up as two entries with the same event name.
ReplayedSession replay(const std::string& name, std::vector<std::string>* displays = nullptr,
                       std::vector<std::string>* details = nullptr) {
    ReplayedSession session;
    for (const Json& line : recording(name)) {
        // A line of a kind other than "hook" is taken as a reply to a held request.
        if (line["kind"] == "hook")
            session.receive(line);
        else
            session.answer(line);
        // Built after the line has been applied, so the text shows the state the step led to, not
        // the one it met.
        const std::string step =
            line["event"].get<std::string>() + ": " + displayText(session.state.display());
        if (displays)
            displays->push_back(step);
        if (details)
            details->push_back(step + "; " + text(session));
    }
    return session;
}

// The name is the recording's file name and, without hyphens, the test's name. The strings in
// displays are short steps for HookReplay and long ones, with the held count and the tree, for
// HookReplayInDetail.
struct Scenario {
    const char* name;
    std::vector<std::string> displays;
};

void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

class HookReplay : public testing::TestWithParam<Scenario> {};

TEST_P(HookReplay, ShowsTheExpectedStateAfterEachHook) {
    std::vector<std::string> displays;
    replay(GetParam().name, &displays);
    // Compares the complete list, so a missing or extra step fails as well as a wrong state.
    EXPECT_EQ(displays, GetParam().displays);
}

// The second PermissionRequest in a row is the reply. In bash-deny it moves the display from
// "awaiting 1" to "working" at once. SessionEnd leaves the display as it was: "finished" stays,
// and so does "awaiting 1" in auto-mode-bash. In agent the SubagentStop does not finish the
// session either; the Stop of the following turn does.
INSTANTIATE_TEST_SUITE_P(
    Recorded, HookReplay,
    testing::Values(
        Scenario{"bash-deny",
                 {"UserPromptSubmit: working", "PreToolUse: working", "PermissionRequest: awaiting 1",
                  "PermissionRequest: working", "Stop: finished", "SessionEnd: finished"}},
        Scenario{"bash-terminal",
                 {"UserPromptSubmit: working", "PreToolUse: working", "PermissionRequest: awaiting 1",
                  "PermissionRequest: awaiting 1", "Notification: awaiting 1", "PostToolUse: working",
                  "Stop: finished", "SessionEnd: finished"}},
        // Answered in claude's terminal while the hook was held; the late reply changes nothing.
        Scenario{"terminal-while-pending",
                 {"UserPromptSubmit: working", "PreToolUse: working", "PermissionRequest: awaiting 1",
                  "Notification: awaiting 1", "PostToolUse: working", "Stop: finished",
                  "PermissionRequest: finished", "SessionEnd: finished"}},
        Scenario{"ask",
                 {"UserPromptSubmit: working", "PreToolUse: working", "PermissionRequest: awaiting 1",
                  "PermissionRequest: working", "PostToolUse: working", "Stop: finished",
                  "SessionEnd: finished"}},
        Scenario{"bash-fail",
                 {"UserPromptSubmit: working", "PreToolUse: working", "PostToolUseFailure: working",
                  "Stop: finished", "SessionEnd: finished"}},
        Scenario{"api-error", {"UserPromptSubmit: working", "StopFailure: finished", "SessionEnd: finished"}},
        Scenario{"compact",
                 {"UserPromptSubmit: working", "Stop: finished", "PreCompact: finished",
                  "SubagentStop: finished", "PostCompact: finished", "SessionEnd: finished"}},
        // In auto mode claude asks in its terminal with no permission request at all; its notices
        // show that it waits. The answer there (No) sends no hook.
        Scenario{"auto-mode-bash",
                 {"UserPromptSubmit: working", "PreToolUse: working", "PostToolUse: working",
                  "Stop: finished", "UserPromptSubmit: working", "PreToolUse: working",
                  "Notification: awaiting 1", "Notification: awaiting 1", "SessionEnd: awaiting 1"}},
        Scenario{"idle-notification",
                 {"UserPromptSubmit: working", "Stop: finished", "Notification: finished",
                  "SessionEnd: finished"}},
        // The sub-agent runs in the background: the main turn stops while it works.
        Scenario{"agent",
                 {"UserPromptSubmit: working", "PreToolUse: working", "SubagentStart: working",
                  "PostToolUse: working", "Stop: working", "SubagentStop: working",
                  "UserPromptSubmit: working", "Stop: finished", "SessionEnd: finished"}},
        // The background sub-agent's request outlives the main turn's Stop.
        Scenario{"agent-bash",
                 {"UserPromptSubmit: working", "PreToolUse: working", "SubagentStart: working",
                  "PostToolUse: working", "PreToolUse: working", "PermissionRequest: awaiting 1",
                  "Stop: awaiting 1", "PermissionRequest: working", "PostToolUse: working",
                  "SubagentStop: working", "UserPromptSubmit: working", "Stop: finished",
                  "SessionEnd: finished"}}),
    [](const auto& info) {
        // GoogleTest accepts no hyphens in test names, so "bash-deny" becomes "bashdeny". Two
        // recordings whose names differ just in hyphens would collide.
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

// A fixture separate from HookReplay because a table runs against each TEST_P of its suite, and
// the two tests expect different text.
class HookReplayInDetail : public testing::TestWithParam<Scenario> {};

// The held requests and the sub-agent tree after each hook, beside the state.
TEST_P(HookReplayInDetail, HoldsPermissionsAndTracksSubagentsAfterEachHook) {
    std::vector<std::string> details;
    replay(GetParam().name, nullptr, &details);
    EXPECT_EQ(details, GetParam().displays);
}

// A reply and a tool's completion are separate steps. In edit the reply brings the held count to 0
// while "main [Edit]" stays, and PostToolUse then clears it. In agent-bash the Bash call appears
// beside the sub-agent and main stays empty, since the tool belongs to the agent that called it.
INSTANTIATE_TEST_SUITE_P(
    Recorded, HookReplayInDetail,
    testing::Values(
        Scenario{"edit",
                 {"UserPromptSubmit: working; held 0; main []", "PreToolUse: working; held 0; main [Read]",
                  "PostToolUse: working; held 0; main []", "PreToolUse: working; held 0; main [Edit]",
                  "PermissionRequest: awaiting 1; held 1; main [Edit]",
                  "PermissionRequest: working; held 0; main [Edit]", "PostToolUse: working; held 0; main []",
                  "Stop: finished; held 0; main []", "SessionEnd: finished; held 0; main []"}},
        // The reply is empty: the question is answered in claude's terminal, which only the tool's
        // completion shows.
        Scenario{"ask-terminal",
                 {"UserPromptSubmit: working; held 0; main []",
                  "PreToolUse: working; held 0; main [AskUserQuestion]",
                  "PermissionRequest: awaiting 1; held 1; main [AskUserQuestion]",
                  "PermissionRequest: awaiting 1; held 0; main [AskUserQuestion]",
                  "PostToolUse: working; held 0; main []", "Stop: finished; held 0; main []",
                  "SessionEnd: finished; held 0; main []"}},
        // The Agent call returns at once, which marks its sub-agent as running in the background.
        Scenario{"agent",
                 {"UserPromptSubmit: working; held 0; main []",
                  "PreToolUse: working; held 0; main [Agent]; unclaimed 1",
                  "SubagentStart: working; held 0; main [Agent]; general-purpose running",
                  "PostToolUse: working; held 0; main []; general-purpose running background",
                  "Stop: working; held 0; main []; general-purpose running background",
                  "SubagentStop: working; held 0; main []; general-purpose finished background",
                  "UserPromptSubmit: working; held 0; main []; general-purpose finished background",
                  "Stop: finished; held 0; main []; general-purpose finished background",
                  "SessionEnd: finished; held 0; main []; general-purpose finished background"}},
        Scenario{"agent-bash",
                 {"UserPromptSubmit: working; held 0; main []",
                  "PreToolUse: working; held 0; main [Agent]; unclaimed 1",
                  "SubagentStart: working; held 0; main [Agent]; general-purpose running",
                  "PostToolUse: working; held 0; main []; general-purpose running background",
                  "PreToolUse: working; held 0; main []; general-purpose running background [Bash]",
                  "PermissionRequest: awaiting 1; held 1; main []; general-purpose running background [Bash]",
                  "Stop: awaiting 1; held 1; main []; general-purpose running background [Bash]",
                  "PermissionRequest: working; held 0; main []; general-purpose running background [Bash]",
                  "PostToolUse: working; held 0; main []; general-purpose running background",
                  "SubagentStop: working; held 0; main []; general-purpose finished background",
                  "UserPromptSubmit: working; held 0; main []; general-purpose finished background",
                  "Stop: finished; held 0; main []; general-purpose finished background",
                  "SessionEnd: finished; held 0; main []; general-purpose finished background"}}),
    [](const auto& info) {
        // Stripped as in the first table. The names agent and agent-bash can occur in both, since
        // they need to be unique only within one suite.
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

TEST(HookReplay, BackgroundSubagentIsTiedToItsCall) {
    for (const char* name : {"agent", "agent-bash"}) {
        ReplayedSession session = replay(name);
        const AgentTree& tree = session.agents;
        // An ASSERT, because the next line takes the first element.
        ASSERT_EQ(tree.agents.size(), 1u) << name;
        const AgentNode& node = tree.agents[0];
        EXPECT_EQ(node.type, "general-purpose");
        EXPECT_TRUE(node.toolUseID && node.toolUseID->starts_with("toolu_")) << name;
        // The name is a C string, so one side is made a std::string to compare the text and not
        // the pointers.
        EXPECT_EQ(node.description, name == std::string("agent") ? "Count project files" : "Create a file");
        EXPECT_EQ(node.parentID, std::nullopt);
        EXPECT_TRUE(node.runsInBackground);
        EXPECT_EQ(node.status, AgentNode::Status::finished);
        EXPECT_TRUE(node.transcriptPath && node.transcriptPath->ends_with("/agent-" + node.id + ".jsonl"));
        EXPECT_TRUE(node.runningTools.empty());
        // Counts calls over the sub-agent's life, not those still running: agent-bash ends with 1
        // although runningTools is empty.
        EXPECT_EQ(node.toolCount, name == std::string("agent") ? 0 : 1);
        EXPECT_TRUE(tree.unclaimed.empty());
        EXPECT_TRUE(tree.announced.empty());
        EXPECT_TRUE(tree.mainTools.empty());
        // Looks the node up by the id of the call that started it, and compares addresses: the
        // result has to be the node in the tree, not an equal copy.
        EXPECT_EQ(tree.agent(*node.toolUseID), &node);
    }
}

TEST(HookReplay, CompactionLeavesNoSubagentBehind) {
    // This recording has a SubagentStop with no SubagentStart before it, and that stop must not
    // create a node.
    EXPECT_EQ(replay("compact").agents, AgentTree::empty());
    // PostToolUseFailure has to end a call as PostToolUse does; otherwise the failed tool would
    // stay listed as running.
    EXPECT_TRUE(replay("bash-fail").agents.mainTools.empty());
}

} // namespace
} // namespace vantle::HookReplayTests
