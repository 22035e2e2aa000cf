/*
 * Checks how chat items are folded into the segments a chat shows, and how a group of tools is
 * summed up in words. Builders make items and expected segments, and a parameterized test compares
 * build's output with a table of cases. Neighbouring tools merge into one group unless their kind
 * stands alone, and a command takes in the output right after it. Two further tests cover segment
 * ids and the Korean summary line.
 */
#include "Core/ChatSegment.h"

#include <gtest/gtest.h>

namespace vantle::ChatSegmentTests {
namespace {

ChatTool tool(std::string id, std::string name) {
    return {std::move(id), "t-" + id, std::move(name), JSONValue(), std::nullopt, false, {}};
}
ChatItem item(ChatTool tool) {
    return {std::move(tool)};
}
ChatItem user(std::string id) {
    return {ChatItem::User{std::move(id), "text"}};
}
ChatItem assistant(std::string id) {
    return {ChatItem::Assistant{std::move(id), "text"}};
}
ChatItem command(std::string id, std::string name, std::string args) {
    return {ChatItem::Command{std::move(id), std::move(name), std::move(args)}};
}
ChatItem output(std::string id, std::string text) {
    return {ChatItem::CommandOutput{std::move(id), std::move(text)}};
}
ChatSegment single(ChatItem item) {
    return {ChatSegment::Item{std::move(item)}};
}
// Needs at least one tool, as the group takes the id of its first. The id is copied out before the
// vector is moved.
ChatSegment group(std::vector<ChatTool> tools) {
    std::string id = tools.front().id;
    return {ChatSegment::Tools{std::move(id), std::move(tools)}};
}
// An output of nullopt means that none followed the command, which differs from an output with
// empty text.
ChatSegment commandSegment(std::string id, std::string label, std::optional<std::string> output) {
    return {ChatSegment::Command{std::move(id), std::move(label), std::move(output)}};
}

// The name appears in the failure message; items is the input and segments the expected result, in
// order.
struct BuildCase {
    std::string name;
    std::vector<ChatItem> items;
    std::vector<ChatSegment> segments;
};

class ChatSegmentBuild : public testing::TestWithParam<BuildCase> {};

TEST_P(ChatSegmentBuild, GroupsItems) {
    const BuildCase& c = GetParam();
    EXPECT_EQ(ChatSegment::build(ChatItems(c.items)), c.segments) << c.name;
}

// The two Read tools differ in id, so a case fails if they are swapped or merged into the wrong
// group.
const ChatTool read1 = tool("r1", "Read"), grep = tool("g", "Grep"), read2 = tool("r2", "Read"),
               edit = tool("e", "Edit");

// The cases fix these rules. Edit, Agent and Task split a run, but the names must match exactly:
// "edit" and "TaskCreate" still group. A command takes one output, so "x" joins it and "y" stays
// an item. Labels join name and arguments with a space and leave out an empty part, so an empty
// name with "opus" gives "opus". The tests are named by index because GoogleTest does not accept
// the spaces in the case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatSegmentBuild,
    testing::Values(
        BuildCase{"tool runs between texts",
                  {user("u"), item(read1), item(grep), assistant("a"), item(read2)},
                  {single(user("u")), group({read1, grep}), single(assistant("a")), group({read2})}},
        BuildCase{"standalone tools split runs",
                  {item(read1), item(edit), item(read2)},
                  {group({read1}), single(item(edit)), group({read2})}},
        BuildCase{"agent and task stand alone; near names group",
                  {item(tool("a", "Agent")), item(tool("t", "Task")), item(tool("c", "TaskCreate")),
                   item(tool("l", "edit"))},
                  {single(item(tool("a", "Agent"))), single(item(tool("t", "Task"))),
                   group({tool("c", "TaskCreate"), tool("l", "edit")})}},
        BuildCase{"a command takes the first output only",
                  {command("c", "/model", ""), output("o1", "x"), output("o2", "y")},
                  {commandSegment("c", "/model", "x"), single(output("o2", "y"))}},
        BuildCase{"output without a command, or after tools, stays an item",
                  {output("o1", "x"), item(read1), output("o2", "y")},
                  {single(output("o1", "x")), group({read1}), single(output("o2", "y"))}},
        BuildCase{"shell commands are labelled with an exclamation mark",
                  {{ChatItem::ShellCommand{"s", "dir"}}, output("o", "listing")},
                  {commandSegment("s", "! dir", "listing")}},
        BuildCase{"labels leave out empty parts",
                  {command("c1", "", "opus"), command("c2", "", ""), command("c3", "/model", "opus")},
                  {commandSegment("c1", "opus", std::nullopt), commandSegment("c2", "", std::nullopt),
                   commandSegment("c3", "/model opus", std::nullopt)}},
        BuildCase{"other items stand alone",
                  {{ChatItem::Interrupted{"i"}}, {ChatItem::APIError{"e", "x"}}, {ChatItem::CompactBoundary{"b"}}},
                  {single({ChatItem::Interrupted{"i"}}), single({ChatItem::APIError{"e", "x"}}),
                   single({ChatItem::CompactBoundary{"b"}})}},
        BuildCase{"nothing", {}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ChatSegment, IDsAreTheItemsOrTheFirstTools) {
    auto segments = ChatSegment::build(ChatItems{user("u"), item(read1), item(grep), command("c", "/x", "")});
    // Four items give three segments, because the two tools share one. Its id is "r1", from the
    // first of them.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].id(), "u");
    EXPECT_EQ(segments[1].id(), "r1");
    EXPECT_EQ(segments[2].id(), "c");
}

TEST(ChatSegment, SummaryCountsByCategoryInTableOrder) {
    struct Case {
        std::vector<std::string> names;
        std::string summary;
    };
    const Case cases[] = {
        {{"Bash", "Read", "Grep", "Read", "Bash", "Read"}, "도구 6번 · 읽기 3 · 검색 1 · 명령 2"},
        {{"TodoWrite", "mcp__github__search"}, "도구 2번 · MCP 1 · 기타 1"},
        {{"WebSearch", "LS", "NotebookRead", "KillShell", "Glob", "mcp"}, "도구 6번 · 읽기 1 · 검색 2 · 명령 1 · 웹 1 · 기타 1"},
        {{}, "도구 0번"},
    };
    for (const Case& c : cases) {
        std::vector<ChatTool> tools;
        for (const std::string& name : c.names) {
            // The tools share one id on purpose of the count: the summary goes by name and does
            // not merge equal ids.
            tools.push_back(tool("x", name));
        }
        EXPECT_EQ(ChatSegment::summary(tools), c.summary);
    }
}

} // namespace
} // namespace vantle::ChatSegmentTests
