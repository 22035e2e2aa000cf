/*
 * Checks ChatDelta, which carries a changed segment list as a start index, the segments from there
 * on and the new total. Fixed rows pin down between, which makes a delta, and applied, which uses
 * it on the held list; random lists then run one after the other. The last tests check the JSON
 * form and let a Python device follow a whole chat.
 */
#include "ChatReplay.h"
#include "Wire/ChatDelta.h"

#include <gtest/gtest.h>
#include <random>

namespace vantle::ChatDeltaTests {
namespace {

using Segments = std::vector<WireSegment>;

WireSegment text(std::string id, std::string body = "") {
    return {.id = std::move(id), .kind = WireSegment::Kind::assistant, .text = std::move(body)};
}

// Two calls with one id and different running flags give segments that differ in that flag alone,
// which is how the tests change a tool in place. The id is copied into the call first and moved
// only afterwards, because both need it.
WireSegment tool(std::string id, bool running) {
    WireTool call{.id = id, .toolUseID = "toolu_" + id, .name = "Bash", .displayName = "명령", .title = "ls",
                  .running = running};
    return {.id = std::move(id), .kind = WireSegment::Kind::tools, .summary = "도구 1번 · 명령 1",
            .tools = std::vector<WireTool>{call}};
}

const WireSegment a = text("a"), b = text("b"), c = text("c"), d = text("d"), x = text("x");

// Only the common start is left out: from {a, b} to {x, b} the unchanged b is sent again. No delta
// at all means equal lists, while emptying a list still gives one with total 0.
TEST(ChatDelta, BetweenSendsTheTailFromTheFirstDifference) {
    struct Row {
        Segments previous, next;
        std::optional<ChatDelta> expected;
    };
    const Row rows[] = {
        {{}, {}, std::nullopt},
        {{a, b}, {a, b}, std::nullopt},
        {{}, {a, b}, ChatDelta{0, {a, b}, 2}},
        {{a, b, c}, {a, b}, ChatDelta{2, {}, 2}},
        {{a, tool("b", true)}, {a, tool("b", false)}, ChatDelta{1, {tool("b", false)}, 2}},
        {{a, b}, {x, b}, ChatDelta{0, {x, b}, 2}},
        {{a, b}, {a, b, c}, ChatDelta{2, {c}, 3}},
        {{a, b}, {}, ChatDelta{0, {}, 0}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ChatDelta::between(row.previous, row.next), row.expected)
            << WireCoding::write(row.previous) << " -> " << WireCoding::write(row.next);
}

// The index is held between 0 and the size of the list, the segments go in from there, and the
// total then cuts the end. {3, {d}, 4} on {a} starts at 1 and gives {a, d}; {1, {b, c}, 2} on {a}
// makes {a, b, c} and drops c.
TEST(ChatDelta, AppliedLimitsFromAndTotalToTheHeldList) {
    struct Row {
        ChatDelta delta;
        Segments held, expected;
    };
    const Row rows[] = {
        {{3, {d}, 4}, {a}, {a, d}},
        {{1, {b, c}, 2}, {a}, {a, b}},
        {{-5, {x}, 1}, {a, b}, {x}},
        {{1, {}, 0}, {a, b}, {}},
        {{1, {}, -1}, {a, b}, {}},
        {{0, {a, b}, 9}, {}, {a, b}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.delta.applied(row.held), row.expected) << WireCoding::write(row.delta);
}

// Random edits of short lists over a few segments: what between sends, applied to the old list,
// always gives the new one.
TEST(ChatDelta, ApplyingBetweenTurnsEveryOldListIntoTheNewOne) {
    // So few segments make shared starts and repeats common, and the two states of "t" give
    // changes under an unchanged id.
    const Segments alphabet{a, b, c, tool("t", true), tool("t", false)};
    // The fixed seed makes every run draw the same lists, so a failure can be repeated.
    std::mt19937 random(5);
    auto list = [&] {
        Segments segments(random() % 6);
        for (auto& segment : segments)
            segment = alphabet[random() % alphabet.size()];
        return segments;
    };
    for (int round = 0; round < 2000; ++round) {
        const Segments previous = list(), next = list();
        auto delta = ChatDelta::between(previous, next);
        EXPECT_EQ(delta ? delta->applied(previous) : previous, next);
        // Checked on its own, because a needless delta between equal lists would pass the line
        // above.
        EXPECT_EQ(delta.has_value(), previous != next);
    }
}

TEST(ChatDelta, CodesWithTheRecordRules) {
    WireTool call{.id = "t", .toolUseID = "u", .name = "Agent", .displayName = "에이전트", .title = "t"};
    // An agent that is set but empty must be written as {}, whereas the unset result, command and
    // diff leave no key.
    call.agent = WireAgentCall{};
    EXPECT_EQ(WireCoding::write(call), R"({"agent":{},"displayName":"에이전트","id":"t","isError":false,)"
                                       R"("name":"Agent","running":false,"title":"t","titleIsDescription":false,)"
                                       R"("toolUseID":"u"})");
    EXPECT_EQ(WireCoding::write(WireSegment{.id = "i", .kind = WireSegment::Kind::interrupted}),
              R"({"id":"i","kind":"interrupted"})");
    EXPECT_EQ(WireCoding::write(WireHunk{std::nullopt, {{WireDiffLine::Kind::context, ""}}}),
              R"({"lines":[{"kind":"context","text":""}]})");
    // Reading is strict here: an unknown kind, a kind in other letter case and a delta without its
    // total all fail instead of taking a default.
    EXPECT_FALSE(WireCoding::read<WireSegment>(R"({"id":"i","kind":"thinking"})"));
    EXPECT_FALSE(WireCoding::read<WireDiffLine>(R"({"kind":"Added","text":""})"));
    EXPECT_FALSE(WireCoding::read<ChatDelta>(R"({"from":0,"segments":[]})"));
}

// A chat that grows, has a tool finish in the middle, gets a longer answer, shrinks and starts over.
TEST(ChatDelta, APythonDeviceHoldsTheNodesListAfterEveryStep) {
    const std::vector<Segments> steps{
        {},
        {a},
        {a, tool("t1", true)},
        {a, tool("t1", true)},
        {a, tool("t1", true), text("b", "반")},
        {a, tool("t1", false), text("b", "반쯤")},
        {a, tool("t1", false), text("b", "반쯤 끝 / done")},
        {a, tool("t1", false), text("b", "반쯤 끝 / done"), c, d},
        {a, tool("t1", false)},
        {x},
        {},
        {a, b},
    };
    // Twelve steps give ten messages: the first list is empty like the one the device starts with,
    // and the fourth repeats the third.
    EXPECT_EQ(test::expectDeviceFollows(steps), 10u);
}

} // namespace
} // namespace vantle::ChatDeltaTests
