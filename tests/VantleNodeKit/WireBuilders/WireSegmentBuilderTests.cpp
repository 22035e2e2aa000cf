/*
 * Checks how a list of chat items becomes the segments a device shows: which items get a segment
 * of their own, which are joined, and which texts are cut. Single items are compared as exact
 * encoded text, longer chats by the kind, size and a few members of their segments. Joining
 * depends on the neighbours, so the order of the items in these chats is part of what is tested.
 */
#include "VantleNodeKit/WireBuilders/WireSegmentBuilder.h"
#include "Wire/WireCoding.h"

#include <gtest/gtest.h>

namespace vantle::WireSegmentBuilderTests {
namespace {

// The id is copied, not moved, because toolUseID is built from it right after: "r1" gives
// "toolu_r1". The input has to be valid JSON, as the result is dereferenced directly.
ChatItem tool(std::string id, std::string name, std::string_view input = "{}") {
    return {ChatTool{
        .id = id, .toolUseID = "toolu_" + id, .name = std::move(name), .input = *JSONValue::decode(input)}};
}

TEST(WireSegmentBuilder, EachItemBecomesTheSegmentOfItsKind) {
    struct Row {
        ChatItem item;
        std::string expected;
    };
    // An empty argument adds no trailing space to the label, so "/model" stays as it is while
    // "opus" makes it "/model opus". An empty command still writes its label, whereas output
    // standing alone has none.
    const Row rows[] = {
        {{ChatItem::User{"u", "고쳐 줘 / fix"}}, R"({"id":"u","kind":"user","text":"고쳐 줘 / fix"})"},
        {{ChatItem::Assistant{"a", "done"}}, R"({"id":"a","kind":"assistant","text":"done"})"},
        {{ChatItem::Interrupted{"i"}}, R"({"id":"i","kind":"interrupted"})"},
        {{ChatItem::APIError{"e", "overloaded"}}, R"({"id":"e","kind":"apiError","text":"overloaded"})"},
        {{ChatItem::CompactBoundary{"c"}}, R"({"id":"c","kind":"compact"})"},
        {{ChatItem::Command{"m", "/model", ""}}, R"({"id":"m","kind":"command","label":"/model"})"},
        {{ChatItem::Command{"m", "/model", "opus"}}, R"({"id":"m","kind":"command","label":"/model opus"})"},
        {{ChatItem::Command{"m", "", ""}}, R"({"id":"m","kind":"command","label":""})"},
        {{ChatItem::ShellCommand{"s", "dir"}}, R"({"id":"s","kind":"command","label":"! dir"})"},
        // Output with no command before it stands alone.
        {{ChatItem::CommandOutput{"o", "text"}}, R"({"id":"o","kind":"command","output":"text"})"},
    };
    for (const Row& row : rows) {
        const auto segments = WireSegmentBuilder::build(ChatItems{row.item}, std::nullopt);
        // An ASSERT, because the next line reads the first segment.
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(WireCoding::write(segments[0]), row.expected);
    }
}

TEST(WireSegmentBuilder, StandaloneToolsGetASegmentEachOthersAGroup) {
    // Read and Grep are neighbours and share a group. Write, Task and NotebookEdit each stand
    // alone and end it, so Bash opens a second group although it's a grouped tool as well.
    const ChatItems items{tool("r1", "Read", R"({"file_path":"/w/a"})"),
                          tool("g1", "Grep", R"({"pattern":"x"})"),
                          tool("w1", "Write", R"({"file_path":"/w/n","content":""})"),
                          tool("t1", "Task"),
                          tool("e1", "NotebookEdit"),
                          tool("b1", "Bash", R"({"command":"ls"})")};
    const auto segments = WireSegmentBuilder::build(items, "/w");
    std::vector<std::pair<WireSegment::Kind, std::size_t>> shapes;
    for (const WireSegment& segment : segments) {
        // A segment without tools counts as 0, so it can't pass for one that holds a tool.
        shapes.emplace_back(segment.kind, segment.tools ? segment.tools->size() : 0);
    }
    using Kind = WireSegment::Kind;
    const std::vector<std::pair<Kind, std::size_t>> expected{
        {Kind::tools, 2}, {Kind::edit, 1}, {Kind::agent, 1}, {Kind::edit, 1}, {Kind::tools, 1}};
    EXPECT_EQ(shapes, expected);
    // A group goes by the id of its first tool. Its summary gives the total, 2, and then the count
    // for each sort of tool: one read, one search.
    EXPECT_EQ(segments[0].id, "r1");
    EXPECT_EQ(segments[0].summary, "도구 2번 · 읽기 1 · 검색 1");
    EXPECT_EQ((*segments[0].tools)[1].title, "x");
    EXPECT_FALSE(segments[1].summary);
    // Task was given an empty input, and still its tool carries agent details, with everything at
    // its default.
    EXPECT_EQ((*segments[2].tools)[0].agent, WireAgentCall{});
}

TEST(WireSegmentBuilder, CutsCommandOutputOnlyAndTheSameWayWithOrWithoutItsCommand) {
    // Five characters over the limit. The cut text keeps the full limit and adds a line break and
    // an ellipsis, so it ends up slightly longer than the limit itself.
    const std::string longText(WireTool::maxResultCharacters + 5, 'x');
    const std::string cut = std::string(WireTool::maxResultCharacters, 'x') + "\n…";
    // Five items give four segments: the first output joins the command, while the second no
    // longer follows one directly and stands alone. Both are cut alike; the assistant's and the
    // user's text keep their full length.
    const auto segments = WireSegmentBuilder::build(ChatItems{{ChatItem::Command{"c", "/cost", ""}},
                                                              {ChatItem::CommandOutput{"o1", longText}},
                                                              {ChatItem::CommandOutput{"o2", longText}},
                                                              {ChatItem::Assistant{"a", longText}},
                                                              {ChatItem::User{"u", longText}}},
                                                    std::nullopt);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].label, "/cost");
    EXPECT_EQ(segments[0].output, cut);
    EXPECT_EQ(segments[1].output, cut);
    EXPECT_EQ(segments[2].text, longText);
    EXPECT_EQ(segments[3].text, longText);
}

TEST(WireSegmentBuilder, AnEmptyChatHasNoSegments) {
    EXPECT_TRUE(WireSegmentBuilder::build({}, std::nullopt).empty());
}

} // namespace
} // namespace vantle::WireSegmentBuilderTests
