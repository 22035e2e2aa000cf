/*
 * Checks how a ChatTool becomes the WireTool that is written as JSON: which keys appear, where a
 * diff comes from and where a long result is cut. The tests make their calls with call(), pass
 * them to WireToolBuilder::build and compare either the whole text from WireCoding::write or a
 * single field. The last test also compares build with WireToolBuilder::cut, so both have to
 * follow the same limit.
 */
#include "Platform/Unicode.h"
#include "VantleNodeKit/WireBuilders/WireToolBuilder.h"
#include "Wire/WireCoding.h"

#include <gtest/gtest.h>

namespace vantle::WireToolBuilderTests {
namespace {

ChatTool call(std::string name, std::string_view input, std::optional<std::string> result = std::nullopt,
              bool isError = false) {
    // The decoded input is dereferenced at once, so a caller must pass valid JSON. "null"
    // qualifies: it gives a call whose input is not an object.
    ChatTool tool{
        .id = "i1", .toolUseID = "toolu_1", .name = std::move(name), .input = *JSONValue::decode(input)};
    if (result) {
        tool.result = ToolResultContent{ToolResultContent::Text{*result}};
    }
    tool.isError = isError;
    return tool;
}

// Counts copies of the piece, not bytes: repeated("가", 2) is six bytes but two characters. Zero
// copies give an empty text.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Each row compares the whole JSON text, so a key that should be absent, such as "command" for a
// Read call, fails the row just as a wrong value does.
TEST(WireToolBuilder, FillsEachFieldFromTheCall) {
    struct Row {
        ChatTool tool;
        std::string expected;
    };
    const Row rows[] = {
        // A Bash call with a description shows it and still carries its command.
        {call("Bash", R"({"command":"ls -la","description":"List files"})", "a\nb"),
         R"({"command":"ls -la","displayName":"Bash","id":"i1","isError":false,"name":"Bash","result":"a\nb",)"
         R"("running":false,"title":"List files","titleIsDescription":true,"toolUseID":"toolu_1"})"},
        // Any JSON type of "description" counts; a command that is not a string is no command.
        {call("Bash", R"({"command":["ls"],"description":null})"),
         R"({"displayName":"Bash","id":"i1","isError":false,"name":"Bash","running":true,"title":"",)"
         R"("titleIsDescription":true,"toolUseID":"toolu_1"})"},
        {call("Bash", R"({"command":"ls"})", "denied", true),
         R"({"command":"ls","displayName":"Bash","id":"i1","isError":true,"name":"Bash","result":"denied",)"
         R"("running":false,"title":"$ ls","titleIsDescription":false,"toolUseID":"toolu_1"})"},
        // Only Bash has a command or a description title.
        {call("Read", R"({"file_path":"/w/a.txt","command":"x","description":"d"})"),
         R"({"displayName":"Read","id":"i1","isError":false,"name":"Read","running":true,"title":"a.txt",)"
         R"("titleIsDescription":false,"toolUseID":"toolu_1"})"},
        // A launch always carries its agent call, {} when the input names neither member.
        {call("Agent", R"({"prompt":"p"})"),
         R"({"agent":{},"displayName":"Agent","id":"i1","isError":false,"name":"Agent","running":true,)"
         R"("title":"","titleIsDescription":false,"toolUseID":"toolu_1"})"},
        {call("Task", R"({"description":"Look","subagent_type":"Explore"})"),
         R"({"agent":{"description":"Look","type":"Explore"},"displayName":"Task","id":"i1","isError":false,)"
         R"("name":"Task","running":true,"title":"Look","titleIsDescription":false,"toolUseID":"toolu_1"})"},
        {call("Agent", R"({"description":7,"subagent_type":"Explore"})"),
         R"({"agent":{"type":"Explore"},"displayName":"Agent","id":"i1","isError":false,"name":"Agent",)"
         R"("running":true,"title":"Explore","titleIsDescription":false,"toolUseID":"toolu_1"})"},
        // Written content shows as added lines from line 1.
        {call("Write", R"({"file_path":"/w/n.txt","content":"x\ny\n"})", ""),
         R"({"diff":[{"lines":[{"kind":"added","text":"x"},{"kind":"added","text":"y"}],"newStart":1}],)"
         R"("displayName":"Write","id":"i1","isError":false,"name":"Write","result":"","running":false,)"
         R"("title":"n.txt","titleIsDescription":false,"toolUseID":"toolu_1"})"},
        {call("mcp__github__search_code", "null"),
         R"({"displayName":"github: search_code","id":"i1","isError":false,"name":"mcp__github__search_code",)"
         R"("running":true,"title":"","titleIsDescription":false,"toolUseID":"toolu_1"})"},
    };
    for (const Row& row : rows) {
        // The folder "/w" goes in with every row, and a file path of "/w/a.txt" is expected to
        // show as the title "a.txt".
        EXPECT_EQ(WireCoding::write(WireToolBuilder::build(row.tool, "/w")), row.expected) << row.tool.name;
    }
}

// One call passes through three states: no patch, a patch, and an input without any change. Each
// step builds on what the step before left in the call.
TEST(WireToolBuilder, AnEditCarriesItsRecordedPatchElseTheDiffOfItsInput) {
    ChatTool edit = call("Edit", R"({"file_path":"/w/a","old_string":"a","new_string":"b"})", "ok");
    // The diff is optional and the next check dereferences it, so the test has to stop here when
    // there is none.
    ASSERT_TRUE(WireToolBuilder::build(edit, std::nullopt).diff);
    // The input holds two strings but not their place in the file, so this hunk is expected
    // without "newStart".
    EXPECT_EQ(WireCoding::write(*WireToolBuilder::build(edit, std::nullopt).diff),
              R"([{"lines":[{"kind":"removed","text":"a"},{"kind":"added","text":"b"}]}])");

    // The input still says "a" to "b", yet only the lines of the patch may come out, and its 7
    // becomes "newStart".
    edit.patch = {DiffHunk{7, {{DiffLine::Kind::context, "k"}, {DiffLine::Kind::removed, "r"}}}};
    EXPECT_EQ(WireCoding::write(*WireToolBuilder::build(edit, std::nullopt).diff),
              R"([{"lines":[{"kind":"context","text":"k"},{"kind":"removed","text":"r"}],"newStart":7}])");

    // Equal strings leave nothing to show, and the diff must then be absent rather than an empty
    // list. The patch has to be cleared too, or it would still supply the diff of the step before.
    edit.input = *JSONValue::decode(R"({"file_path":"/w/a","old_string":"same","new_string":"same"})");
    edit.patch.clear();
    EXPECT_FALSE(WireToolBuilder::build(edit, std::nullopt).diff);
}

TEST(WireToolBuilder, ABlockResultSendsItsTextOnly) {
    ChatTool tool = call("Read", R"({"file_path":"/w/a.png"})");
    tool.result = ToolResultContent{ToolResultContent::Blocks{"caption", {"image"}}};
    EXPECT_EQ(WireToolBuilder::build(tool, "/w").result, "caption");
}

// A text of exactly the limit stays as it is. One character more, and the first limit characters
// are kept with "\n…" behind them, so a cut text ends up longer than the limit by that mark.
TEST(WireToolBuilder, CutsLongTextsAfterTheirLimitInCharacters) {
    const std::size_t limit = WireTool::maxResultCharacters;
    const std::string emoji = "👍🏽"; // a thumb with a skin tone: two code points, one character
    struct Row {
        std::string text;
        std::string expected;
    };
    // In the emoji rows limit - 1 letters and the thumb make exactly limit characters, so it is
    // the "b" that causes the cut. Counting code points would reach limit + 1 at the skin tone and
    // part it from its thumb.
    const Row rows[] = {
        {repeated("a", limit), repeated("a", limit)},
        {repeated("a", limit + 1), repeated("a", limit) + "\n…"},
        // Korean syllables take three bytes each and count as one.
        {repeated("가", limit), repeated("가", limit)},
        {repeated("가", limit + 1), repeated("가", limit) + "\n…"},
        // Never inside a character.
        {repeated("a", limit - 1) + emoji + "b", repeated("a", limit - 1) + emoji + "\n…"},
        {repeated("a", limit - 1) + emoji, repeated("a", limit - 1) + emoji},
        // A CR LF is one character.
        {repeated("\r\n", limit) + "x", repeated("\r\n", limit) + "\n…"},
        {"", ""},
    };
    for (const Row& row : rows) {
        const std::string cut = WireToolBuilder::cut(row.text);
        EXPECT_EQ(cut, row.expected) << Unicode::graphemeCount(row.text) << " characters";
        // The result is compared with a plain string, so for the empty row build must send "" and
        // not leave the result out.
        EXPECT_EQ(WireToolBuilder::build(call("Bash", R"({"command":"x"})", row.text), std::nullopt).result,
                  cut);
    }
}

} // namespace
} // namespace vantle::WireToolBuilderTests
