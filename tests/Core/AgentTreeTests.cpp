/*
 * Replays short runs of hook events into an AgentTree and checks the nodes, running tools and
 * waiting calls that result. A Hooks object holds the current tree and a clock; its helpers build
 * an event and pass it to operator(), which replaces the tree, so the order of the chained calls
 * sets both sequence and times. An Agent or Task call first waits in unclaimed. A start can take
 * it from there, or a completion naming a sub-agent that has not started moves it to announced.
 * The last test fills agents by hand, since it checks only how nodes are laid out.
 */
#include "Core/AgentTree.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace vantle::AgentTreeTests {
namespace {

using namespace std::chrono_literals;
using Status = AgentNode::Status;
using Time = AgentTree::Time;
using OptText = std::optional<std::string>;

const Time t0{1000s};

// Dereferences the decoded value at once, so the text must be valid JSON; the tests pass literals.
JSONValue json(std::string_view text) {
    return *JSONValue::decode(text);
}

// The last argument is the id of the sub-agent a completion reports. It stays empty for ordinary
// tools and for calls that have not returned.
ToolCall tool(std::string name, OptText id, std::string_view input = "null", OptText spawned = std::nullopt) {
    return {std::move(name), std::move(id), json(input), std::move(spawned)};
}

// Applies hooks one after another, each a second after the one before.
class Hooks {
public:
    // A missing agent means the hook comes from the main session; otherwise agent and type name
    // the sub-agent it ran in.
    Hooks& operator()(HookEvent event, OptText agent = std::nullopt, OptText type = std::nullopt) {
        HookEnvelope envelope{"s1", {}, {}, std::move(agent), std::move(type), {}, std::move(event)};
        // The clock moves before the hook is applied, so the first hook happens at t0 + 1s and the
        // fifth at t0 + 5s. Expected times below are counted this way.
        now += 1s;
        tree = std::move(tree).applying(envelope, now);
        return *this;
    }
    Hooks& pre(ToolCall call, OptText agent = {}, OptText type = {}) {
        return (*this)({HookEvent::PreToolUse{std::move(call)}}, agent, type);
    }
    Hooks& post(ToolCall call, OptText agent = {}, OptText type = {}) {
        return (*this)({HookEvent::PostToolUse{std::move(call)}}, agent, type);
    }
    Hooks& failed(ToolCall call) { return (*this)({HookEvent::PostToolUseFailure{std::move(call)}}); }
    // The id and type are copied, not moved, because they go both into the event and into the
    // envelope around it.
    Hooks& started(std::string id, std::string type) {
        return (*this)({HookEvent::SubagentStart{id, type}}, id, type);
    }
    Hooks& stopped(std::string id, std::string type, OptText path = "/t/agent.jsonl") {
        return (*this)({HookEvent::SubagentStop{id, type, path, "done"}}, id, type);
    }

    // The reference points into the current tree. A further hook assigns a new tree, so fetch the
    // node again after one.
    const AgentNode& node(std::string_view id) const {
        auto found = std::ranges::find(tree.agents, id, &AgentNode::id);
        EXPECT_NE(found, tree.agents.end()) << id;
        return *found;
    }

    AgentTree tree;
    Time now = t0;
};

TEST(AgentTree, MainToolsFinishByIDElseTheLatestOfTheName) {
    Hooks hooks;
    hooks.pre(tool("Read", "r1")).post(tool("Read", "r1"));
    EXPECT_TRUE(hooks.tree.mainTools.empty());

    // Neither call has an id, so the differing inputs are what tells them apart. The completion
    // without an id takes the later one, n = 2, and leaves n = 1.
    hooks.pre(tool("Bash", std::nullopt, R"({"n":1})")).pre(tool("Bash", std::nullopt, R"({"n":2})"));
    hooks.post(tool("Bash", std::nullopt));
    EXPECT_EQ(hooks.tree.mainTools, std::vector{tool("Bash", std::nullopt, R"({"n":1})")});
    // An id that matches no running tool falls back to the name as well, so this removes the
    // remaining Bash call.
    hooks.post(tool("Bash", "unknown-id"));
    EXPECT_TRUE(hooks.tree.mainTools.empty());

    // Grep never completes here; the end of the main turn clears it from mainTools.
    hooks.pre(tool("Grep", "g1"))({HookEvent::Stop{}});
    EXPECT_TRUE(hooks.tree.mainTools.empty());
}

TEST(AgentTree, SubagentToolBeforeItsStartCreatesTheNode) {
    Hooks hooks;
    hooks.pre(tool("Read", "r1"), "a1", "Explore");
    // Without a type no node is made for a2, which is why the tree still holds one agent.
    hooks.pre(tool("Read", "r2"), "a2", std::nullopt);
    ASSERT_EQ(hooks.tree.agents.size(), 1u);
    EXPECT_EQ(hooks.node("a1").type, "Explore");
    EXPECT_EQ(hooks.node("a1").toolCount, 1);
    EXPECT_EQ(hooks.node("a1").startedAt, t0 + 1s);
    EXPECT_EQ(hooks.node("a1").currentTool()->toolUseID, "r1");

    // The node already exists, so the late start must leave the whole tree equal: startedAt stays
    // at t0 + 1s and the tool keeps running.
    AgentTree before = hooks.tree;
    hooks.started("a1", "Explore");
    EXPECT_EQ(hooks.tree, before);
}

TEST(AgentTree, ForegroundSubagentIsMatchedToItsCall) {
    Hooks hooks;
    hooks.pre(tool("Agent", "call1", R"({"subagent_type":"Explore","description":"Find tests"})"));
    hooks.started("a1", "explore");
    hooks.pre(tool("Read", "r1"), "a1", "explore").post(tool("Read", "r1"), "a1", "explore");
    hooks.stopped("a1", "explore");
    // The completion arrives after a1 has stopped, so it neither marks the node as background nor
    // leaves an entry in announced.
    hooks.post(tool("Agent", "call1", "{}", "a1"));

    const AgentNode& node = hooks.node("a1");
    // The node keeps the spelling from the start hook, not the "Explore" written in the call's
    // input.
    EXPECT_EQ(node.type, "explore");
    EXPECT_EQ(node.toolUseID, "call1");
    EXPECT_EQ(node.description, "Find tests");
    EXPECT_EQ(node.parentID, std::nullopt);
    EXPECT_EQ(node.status, Status::finished);
    EXPECT_EQ(node.endedAt, t0 + 5s);
    // The start was the second hook and the stop the fifth, so the span is 5 - 2 = 3 seconds. For
    // a finished node the time passed in, t0 + 100s, does not count.
    EXPECT_EQ(node.elapsed(t0 + 100s), 3.0);
    EXPECT_EQ(node.lastMessage, "done");
    EXPECT_FALSE(node.runsInBackground);
    EXPECT_TRUE(hooks.tree.unclaimed.empty());
    EXPECT_TRUE(hooks.tree.announced.empty());
    EXPECT_EQ(hooks.tree.agent("call1")->id, "a1");
    EXPECT_EQ(hooks.tree.agent("call2"), nullptr);
}

TEST(AgentTree, BackgroundSubagentAnnouncedBeforeItStarts) {
    Hooks hooks;
    hooks.pre(tool("Task", "call1", R"({"description":"Build"})"));
    hooks.post(tool("Task", "call1", "{}", "a1"));
    // The input names no subagent_type, so the call is recorded as general-purpose.
    EXPECT_EQ(hooks.tree.announced.at("a1"), (AgentCall{"call1", std::nullopt, "general-purpose", "Build"}));
    EXPECT_TRUE(hooks.tree.unclaimed.empty());

    hooks.started("a1", "general-purpose");
    // The call returned before its sub-agent began, which is what marks the node as background.
    // The start also uses up the announced entry.
    EXPECT_TRUE(hooks.node("a1").runsInBackground);
    EXPECT_EQ(hooks.node("a1").toolUseID, "call1");
    EXPECT_TRUE(hooks.tree.announced.empty());
}

TEST(AgentTree, CompletionWithoutAKnownCallIsStillAnnounced) {
    Hooks hooks;
    hooks.post(tool("Agent", "call9", "{}", "a9"));
    // With no earlier call to read from, the type stays empty instead of becoming general-purpose,
    // and there is no description.
    EXPECT_EQ(hooks.tree.announced.at("a9"), (AgentCall{"call9", std::nullopt, "", std::nullopt}));
}

TEST(AgentTree, StartTakesTheCallOfItsTypeElseTheOldest) {
    Hooks hooks;
    hooks.pre(tool("Agent", "c1", R"({"subagent_type":"alpha"})"));
    hooks.pre(tool("Agent", "c2", R"({"subagent_type":"beta"})"), "p1", "general-purpose");
    hooks.pre(tool("Agent", "c3", R"({"subagent_type":"delta"})"));
    // Types are compared without regard to case, so BETA takes c2 although c1 is older. The parent
    // is p1, the agent that made that call.
    hooks.started("b", "BETA");
    EXPECT_EQ(hooks.node("b").toolUseID, "c2");
    EXPECT_EQ(hooks.node("b").parentID, "p1");
    // No waiting call has the type gamma, so the oldest one left, c1, is used and c3 remains.
    hooks.started("g", "gamma");
    EXPECT_EQ(hooks.node("g").toolUseID, "c1");
    EXPECT_EQ(hooks.tree.unclaimed.size(), 1u);
}

// A failed call never gets a sub-agent; a later sub-agent must not inherit it.
TEST(AgentTree, FailedCallLeavesTheUnclaimedList) {
    Hooks hooks;
    hooks.pre(tool("Agent", "dead", R"({"subagent_type":"Explore","description":"refused"})"));
    hooks.failed(tool("Agent", "dead"));
    EXPECT_TRUE(hooks.tree.unclaimed.empty());
    // The type equals that of the failed call, so a leftover entry would have been matched here
    // and given the node its id and description.
    hooks.started("a1", "Explore");
    EXPECT_EQ(hooks.node("a1").toolUseID, std::nullopt);
    EXPECT_EQ(hooks.node("a1").description, std::nullopt);
}

// A denied call gets no completion hook at all; the end of its caller's turn forgets it.
TEST(AgentTree, CallsLeftUnclaimedAtTheEndOfTheirCallersTurnAreForgotten) {
    Hooks hooks;
    hooks.started("a1", "Plan");
    hooks.pre(tool("Agent", "denied", R"({"subagent_type":"Explore","description":"refused"})"));
    hooks.pre(tool("Agent", "nestedDenied", R"({"subagent_type":"Plan"})"), "a1", "Plan");
    // The stop of a1 drops the call a1 made, while the main session's call stays until the main
    // turn ends.
    hooks.stopped("a1", "Plan");
    ASSERT_EQ(hooks.tree.unclaimed.size(), 1u);
    EXPECT_EQ(hooks.tree.unclaimed[0].toolUseID, "denied");

    hooks({HookEvent::Stop{{}, 0, {}}});
    EXPECT_TRUE(hooks.tree.unclaimed.empty());
    hooks.pre(tool("Agent", "next", R"({"subagent_type":"Explore","description":"later"})"));
    // The type matches no call, so the oldest is taken. Had "denied" survived the turn, it would
    // be older than "next" and would be picked instead.
    hooks.started("a2", "general-purpose");
    EXPECT_EQ(hooks.node("a2").toolUseID, "next");
    EXPECT_EQ(hooks.node("a2").description, "later");
}

TEST(AgentTree, LateCompletionMovesTheNodeToItsCall) {
    Hooks hooks;
    hooks.pre(tool("Agent", "c1", R"({"subagent_type":"x","description":"first"})"));
    hooks.pre(tool("Agent", "c2", R"({"subagent_type":"x","description":"second"})"), "p", "x");
    // Both calls have type x, so the start settles on the older, c1. This is a guess that the
    // completion of c2, which names a2, corrects below, along with the description and parent.
    hooks.started("a2", "x");
    EXPECT_EQ(hooks.node("a2").toolUseID, "c1");
    hooks.post(tool("Agent", "c2", "{}", "a2"), "p", "x");
    EXPECT_EQ(hooks.node("a2").toolUseID, "c2");
    EXPECT_EQ(hooks.node("a2").description, "second");
    EXPECT_EQ(hooks.node("a2").parentID, "p");
    EXPECT_TRUE(hooks.node("a2").runsInBackground);
}

TEST(AgentTree, StopOfAnUnknownSubagentCreatesItFinished) {
    Hooks hooks;
    hooks.stopped("a1", "Explore");
    EXPECT_EQ(hooks.node("a1").status, Status::finished);
    EXPECT_EQ(hooks.node("a1").transcriptPath, "/t/agent.jsonl");
    // A second stop overwrites the path even with nothing, so the earlier one is not kept.
    hooks.stopped("a1", "Explore", std::nullopt);
    EXPECT_EQ(hooks.node("a1").transcriptPath, std::nullopt);
}

TEST(AgentTree, InterruptStopsForegroundSubagentsAndEndStopsAll) {
    Hooks hooks;
    hooks.started("fg", "x").pre(tool("Read", "r"), "fg", "x");
    // Completing the call before the start makes bg a background agent; fg has no such completion
    // and counts as foreground.
    hooks.post(tool("Agent", "c", "{}", "bg")).started("bg", "y");
    hooks.pre(tool("Bash", "b"));

    // An interrupt ends fg, clears its running tools and the main ones, and leaves bg running, so
    // the count is 1. Ending the session stops bg too.
    AgentTree interrupted = hooks.tree.interrupted(t0 + 50s);
    EXPECT_EQ(interrupted.agents[0].status, Status::interrupted);
    EXPECT_EQ(interrupted.agents[0].endedAt, t0 + 50s);
    EXPECT_TRUE(interrupted.agents[0].runningTools.empty());
    EXPECT_EQ(interrupted.agents[1].status, Status::running);
    EXPECT_TRUE(interrupted.mainTools.empty());
    EXPECT_EQ(interrupted.runningCount(), 1);

    AgentTree ended = hooks.tree.ended(t0 + 60s);
    EXPECT_EQ(ended.agents[1].status, Status::interrupted);
    EXPECT_EQ(ended.runningCount(), 0);
}

TEST(AgentTree, RowsAreDepthFirstWithOrphansAtTheTop) {
    auto node = [](std::string id, OptText parent) {
        AgentNode n;
        n.id = std::move(id);
        n.parentID = std::move(parent);
        return n;
    };
    AgentTree tree;
    // C names a parent that is not in the list. It stands before B here, yet its row comes after
    // all of A's descendants, because each top node's subtree is finished before the next. B and
    // E, both children of A, keep their list order.
    tree.agents = {node("A", std::nullopt), node("C", "nobody"), node("B", "A"), node("D", "B"),
                   node("E", "A")};
    std::vector<std::pair<std::string, int>> rows;
    for (const auto& row : tree.rows())
        rows.emplace_back(row.node.id, row.depth);
    EXPECT_EQ(rows,
              (std::vector<std::pair<std::string, int>>{{"A", 0}, {"B", 1}, {"D", 2}, {"E", 1}, {"C", 0}}));
    EXPECT_EQ(tree.agents[0].currentTool(), nullptr);
}

} // namespace
} // namespace vantle::AgentTreeTests
