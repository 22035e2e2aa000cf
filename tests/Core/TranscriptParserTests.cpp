/*
 * Checks how one line of a JSON transcript turns into a list of entries. Short builder functions
 * make the expected entries, one table of named lines feeds a parameterised test, and the tests
 * after it compare the results for line types that give no entries, terminal control sequences,
 * pasted-text tags and very large or deep input. Lists are compared whole, so an extra, lost or
 * reordered entry fails its row. The tests share the builders and hold no state between parses.
 */
#include "Core/TranscriptParser.h"
#include "Platform/JSONText.h"

#include <gtest/gtest.h>

namespace vantle::TranscriptParserTests {
namespace {

using Entry = TranscriptEntry;
using Entries = std::vector<TranscriptEntry>;

// The id is the line's uuid alone when the message content is a string, as in "u". When the
// content is an array, the id is the uuid, a "#" and the block's position, as in "u#0", so several
// entries from one line stay distinct. A line without uuid still gives its text, under an empty
// id.
Entry userText(std::string id, std::string text) {
    return {Entry::UserText{std::move(id), std::move(text)}};
}
// Both local command output and shell output are expected as this one kind. They treat their two
// streams differently: with local command tags stdout alone is kept, even when stderr comes first,
// while shell output joins both with a line feed. So "a\nb" and "err" become "a\nb\nerr", and an
// empty stream adds no line feed.
Entry output(std::string id, std::string text) {
    return {Entry::CommandOutput{std::move(id), std::move(text)}};
}
// Holds neither id nor reason, so a row expecting it proves that something was rejected but not
// why. It can stand for one bad block among good ones: a tool use without a name gives this entry,
// and the text block after it still arrives as "a#1".
Entry malformed() {
    return {Entry::Malformed{}};
}
// The default for isError is itself part of the check: rows that leave it out require the parsed
// flag to be false. That covers a missing flag and also the text "true", since only the JSON
// boolean counts.
Entry result(std::string id, std::string toolUseID, ToolResultContent content, bool isError = false) {
    return {Entry::ToolResult{std::move(id), std::move(toolUseID), std::move(content), isError}};
}
// Also the expected form when a tool result has no content, or has an object as content: both give
// empty text, not a malformed entry. Content that is an array gives the Blocks alternative
// instead, where texts are joined by line feeds and the kinds of the other elements are listed.
ToolResultContent text(std::string text) {
    return {ToolResultContent::Text{std::move(text)}};
}

// One row of input and outcome. An empty entries list and a list with one malformed entry mean
// different things: the first is a line that is valid but has nothing to show, such as the number
// 42 or an unfamiliar type, the second is a line or part that could not be understood.
struct LineCase {
    std::string name;
    std::string line;
    // In order of appearance in the line. Positions count each element of the content array,
    // including those that give no entry: in [1, image, an object without type, text] only the
    // last is kept, and its id ends in "#3", not "#0".
    Entries entries;
};

// Adds no state of its own; it exists so that the test below can receive a LineCase through
// GetParam.
class TranscriptLine : public testing::TestWithParam<LineCase> {};

// Runs once for each row of the table. The generated test names hold only the row's index, so the
// row's own name is added to the failure message to make the row easy to find.
TEST_P(TranscriptLine, GivesEntries) {
    const LineCase& c = GetParam();
    EXPECT_EQ(TranscriptParser::parse(c.line), c.entries) << c.name;
}

// A user line whose content is one string.
std::string userLine(std::string content) {
    // The content is spliced in as raw JSON, so a caller must pass the quotes and escapes of a
    // string itself: "7" makes a number, and R"("7")" would make a string. The uuid is fixed,
    // which is why rows built with this expect ids "u", "u#0" and so on.
    return R"({"type":"user","uuid":"u","message":{"role":"user","content":)" + content + "}}";
}

// In the structured patch row the first character of a patch line picks its kind and is cut off: "
// a", "-b" and "+x" become context "a", removed "b" and added "x". The empty line, the backslash
// note and the number 5 are dropped, as are hunks without an array of lines. A start that is text
// or too large, like 1e300, is left empty, while -2.7 is cut to -2. A patch is tied to its tool
// result by id, so a line with two results gives none.
INSTANTIATE_TEST_SUITE_P(
    Lines, TranscriptLine,
    testing::Values(
        LineCase{"empty", "", {}},
        LineCase{"blanks", " \t\u00a0\u3000 ", {}},
        LineCase{"unterminated object", R"({"type":"user","uuid":"u")", {malformed()}},
        LineCase{"not JSON", "garbage", {malformed()}},
        LineCase{"number", "42", {}},
        LineCase{"array", "[1,2]", {}},
        LineCase{"no type", R"({"uuid":"u"})", {}},
        LineCase{"other type", R"({"type":"summary","summary":"x","uuid":"u"})", {}},
        LineCase{"type in another case", R"({"type":"User","uuid":"u","message":{"content":"x"}})", {}},
        LineCase{"prompt", userLine(R"("fix the test")"), {userText("u", "fix the test")}},
        LineCase{"prompt without uuid", R"({"type":"user","message":{"content":"x"}})", {userText("", "x")}},
        LineCase{"meta line", R"({"type":"user","isMeta":true,"uuid":"u","message":{"content":"x"}})", {}},
        LineCase{"meta false", R"({"type":"user","isMeta":false,"uuid":"u","message":{"content":"x"}})",
                 {userText("u", "x")}},
        LineCase{"meta as text", R"({"type":"user","isMeta":"true","uuid":"u","message":{"content":"x"}})",
                 {userText("u", "x")}},
        LineCase{"system origin", R"({"type":"user","origin":{"kind":"task-notification"},"uuid":"u","message":{"content":"x"}})",
                 {}},
        LineCase{"human origin", R"({"type":"user","origin":{"kind":"human"},"uuid":"u","message":{"content":"x"}})",
                 {userText("u", "x")}},
        LineCase{"origin kind not text", R"({"type":"user","origin":{"kind":3},"uuid":"u","message":{"content":"x"}})",
                 {userText("u", "x")}},
        LineCase{"compaction summary", R"({"type":"user","isCompactSummary":true,"uuid":"u","message":{"content":"This session is being continued"}})",
                 {}},
        LineCase{"user without message", R"({"type":"user","uuid":"u"})", {malformed()}},
        LineCase{"user content a number", userLine("7"), {malformed()}},
        LineCase{"slash command", userLine(R"("<command-name>/model</command-name>\n<command-args>opus</command-args>")"),
                 {{Entry::Command{"u", "/model", "opus"}}}},
        LineCase{"slash command message first",
                 userLine(R"("<command-message>model</command-message>\n<command-name>/model</command-name>")"),
                 {{Entry::Command{"u", "/model", ""}}}},
        LineCase{"command tags after other text",
                 userLine(R"("see <command-name>/model</command-name><command-args>opus</command-args>")"),
                 {userText("u", "see <command-name>/model</command-name><command-args>opus</command-args>")}},
        LineCase{"command name untrimmed", userLine(R"("<command-name> /x </command-name>")"),
                 {{Entry::Command{"u", " /x ", ""}}}},
        LineCase{"local stdout without colours",
                 userLine(R"("<local-command-stdout>\u001b[1;32mok\u001b[0m</local-command-stdout>")"),
                 {output("u", "ok")}},
        LineCase{"local stderr", userLine(R"("<local-command-stderr>bad</local-command-stderr>")"), {output("u", "bad")}},
        LineCase{"local stdout wins",
                 userLine(R"("<local-command-stderr>e</local-command-stderr><local-command-stdout>o</local-command-stdout>")"),
                 {output("u", "o")}},
        LineCase{"local caveat only", userLine(R"("<local-command-caveat>x</local-command-caveat>")"),
                 {userText("u", "<local-command-caveat>x</local-command-caveat>")}},
        LineCase{"shell input", userLine(R"("<bash-input>ls -la</bash-input>")"), {{Entry::ShellCommand{"u", "ls -la"}}}},
        LineCase{"shell output", userLine(R"("<bash-stdout>a\nb</bash-stdout><bash-stderr>err</bash-stderr>")"),
                 {output("u", "a\nb\nerr")}},
        LineCase{"shell stderr only", userLine(R"("<bash-stdout></bash-stdout><bash-stderr>err</bash-stderr>")"),
                 {output("u", "err")}},
        LineCase{"shell stdout only", userLine(R"("<bash-stdout>\u001b[31mred\u001b[m</bash-stdout>")"),
                 {output("u", "red")}},
        LineCase{"pasted content", userLine(R"("look:\n<pasted_content id=\"1\">\nlong text\n</pasted_content id=\"1\">\n")"),
                 {userText("u", "look:\nlong text")}},
        LineCase{"interruption marker as string", userLine(R"("[Request interrupted by user for tool use]")"),
                 {userText("u", "[Request interrupted by user for tool use]")}},
        LineCase{"interruption block",
                 userLine(R"([{"type":"text","text":"[Request interrupted by user for tool use]"},{"type":"text","text":"[Request interrupted by user]"}])"),
                 {{Entry::Interrupted{"u#0"}}, {Entry::Interrupted{"u#1"}}}},
        LineCase{"text block keeps tags", userLine(R"([{"type":"text","text":"<bash-input>ls</bash-input>"}])"),
                 {userText("u#0", "<bash-input>ls</bash-input>")}},
        LineCase{"assistant blocks",
                 R"({"type":"assistant","uuid":"a","message":{"content":[{"type":"text","text":"Looking."},{"type":"thinking","thinking":"…"},{"type":"tool_use","id":"toolu_1","name":"Edit","input":{"file_path":"/w/a.c"}}]}})",
                 {{Entry::AssistantText{"a#0", "Looking."}},
                  {Entry::Thinking{"a#1"}},
                  {Entry::ToolUse{"a#2", "toolu_1", "Edit", JSONValue(JSONValue::Object{{"file_path", "/w/a.c"}})}}}},
        LineCase{"block positions count every element",
                 R"({"type":"assistant","uuid":"a","message":{"content":[1,{"type":"image"},{"text":"x"},{"type":"text"}]}})",
                 {{Entry::AssistantText{"a#3", ""}}}},
        LineCase{"assistant string content", R"({"type":"assistant","uuid":"a","message":{"content":"plain"}})",
                 {{Entry::AssistantText{"a", "plain"}}}},
        LineCase{"assistant content missing", R"({"type":"assistant","uuid":"a","message":{}})", {malformed()}},
        LineCase{"tool use without input", R"({"type":"assistant","uuid":"a","message":{"content":[{"type":"tool_use","id":"t","name":"Bash"}]}})",
                 {{Entry::ToolUse{"a#0", "t", "Bash", JSONValue()}}}},
        LineCase{"tool use without name", R"({"type":"assistant","uuid":"a","message":{"content":[{"type":"tool_use","id":"t"},{"type":"text","text":"x"}]}})",
                 {malformed(), {Entry::AssistantText{"a#1", "x"}}}},
        LineCase{"api error", R"({"type":"assistant","uuid":"a","isApiErrorMessage":true,"message":{"content":[{"type":"text","text":"API Error: 529"},{"type":"other","text":"more"},{"text":3}]}})",
                 {{Entry::APIError{"a", "API Error: 529\nmore"}}}},
        LineCase{"api error without content", R"({"type":"assistant","uuid":"a","isApiErrorMessage":true})",
                 {{Entry::APIError{"a", ""}}}},
        LineCase{"tool result text", userLine(R"([{"type":"tool_result","tool_use_id":"t","content":"done","is_error":false}])"),
                 {result("u#0", "t", text("done"))}},
        LineCase{"tool result error", userLine(R"([{"type":"tool_result","tool_use_id":"t","content":"no","is_error":true}])"),
                 {result("u#0", "t", text("no"), true)}},
        LineCase{"tool result error flag as text", userLine(R"([{"type":"tool_result","tool_use_id":"t","is_error":"true"}])"),
                 {result("u#0", "t", text(""))}},
        LineCase{"tool result blocks",
                 userLine(R"([{"type":"tool_result","tool_use_id":"t","content":[{"type":"text","text":"a"},{"type":"image","source":{}},{"type":"text","text":"b"},{"type":"text"},7]}])"),
                 {result("u#0", "t", {ToolResultContent::Blocks{"a\nb", {"image", "unknown"}}})}},
        LineCase{"tool result object content", userLine(R"([{"type":"tool_result","tool_use_id":"t","content":{"a":1}}])"),
                 {result("u#0", "t", text(""))}},
        LineCase{"tool result without id", userLine(R"([{"type":"tool_result","content":"x"}])"), {malformed()}},
        LineCase{"structured patch",
                 R"({"type":"user","uuid":"u","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":"ok"}]},"toolUseResult":{"structuredPatch":[{"newStart":3,"lines":[" a","-b","+x","","\\ No newline at end of file",5]},{"newStart":"7","lines":[]},{"lines":"x"},3]}})",
                 {result("u#0", "t", text("ok")),
                  {Entry::FilePatch{"t",
                                    {{3, {{DiffLine::Kind::context, "a"}, {DiffLine::Kind::removed, "b"}, {DiffLine::Kind::added, "x"}}},
                                     {std::nullopt, {}}}}}}},
        LineCase{"patch start beyond the integer range",
                 R"({"type":"user","uuid":"u","message":{"content":[{"type":"tool_result","tool_use_id":"t"}]},"toolUseResult":{"structuredPatch":[{"newStart":1e300,"lines":[]},{"newStart":-2.7,"lines":[]}]}})",
                 {result("u#0", "t", text("")), {Entry::FilePatch{"t", {{std::nullopt, {}}, {-2, {}}}}}}},
        LineCase{"two results give no patch",
                 R"({"type":"user","uuid":"u","message":{"content":[{"type":"tool_result","tool_use_id":"t"},{"type":"tool_result","tool_use_id":"s"}]},"toolUseResult":{"structuredPatch":[{"lines":["+x"]}]}})",
                 {result("u#0", "t", text("")), result("u#1", "s", text(""))}},
        LineCase{"empty patch gives none",
                 R"({"type":"user","uuid":"u","message":{"content":[{"type":"tool_result","tool_use_id":"t"}]},"toolUseResult":{"structuredPatch":[]}})",
                 {result("u#0", "t", text(""))}},
        LineCase{"compact boundary", R"({"type":"system","subtype":"compact_boundary","uuid":"s","content":7})",
                 {{Entry::CompactBoundary{"s"}}}},
        LineCase{"local command",
                 R"({"type":"system","subtype":"local_command","uuid":"s","content":"<local-command-stdout>\u001b[2mok\u001b[22m</local-command-stdout>"})",
                 {output("s", "ok")}},
        LineCase{"local command without tag", R"({"type":"system","subtype":"local_command","uuid":"s","content":"plain"})",
                 {output("s", "plain")}},
        LineCase{"local command without content", R"({"type":"system","subtype":"local_command","uuid":"s"})",
                 {output("s", "")}},
        LineCase{"other system line", R"({"type":"system","subtype":"turn_duration","uuid":"s"})", {}},
        LineCase{"system without subtype", R"({"type":"system","uuid":"s"})", {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Lines of types the chat does not read are skimmed, not parsed: the verdict stays the parser's,
// down to repeated keys, escapes, nesting at the limit and faults only the full reader notices.
TEST(TranscriptParser, SkimmedLinesGetTheParsersVerdict) {
    // The outer object is the first level, so only depth - 1 arrays go inside it. With depth 3 the
    // line is {"type":"attachment","x":[[]]}. This lets the rows below sit exactly on the limit
    // and one past it.
    const auto nested = [](int depth) {
        return R"({"type":"attachment","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               "}";
    };
    // Long enough to exercise a line of 100 KiB. The same text is used closed and unclosed, so the
    // two bookkeeping rows differ only in the final quote and brace, and the verdict must depend
    // on the very end of the line.
    const std::string longText(100 * 1024, 'x');
    const LineCase cases[] = {
        {"last type wins",
         R"({"type":"attachment","uuid":"u","type":"user","message":{"content":"x"}})",
         {userText("u", "x")}},
        {"last type wins over a read one",
         R"({"type":"user","type":"summary","uuid":"u","message":{"content":"x"}})",
         {}},
        {"escaped key", R"({"typ\u0065":"user","uuid":"u","message":{"content":"x"}})", {userText("u", "x")}},
        {"escaped type",
         R"({"type":"us\u0065r","uuid":"u","message":{"content":"x"}})",
         {userText("u", "x")}},
        {"byte order mark",
         "\xef\xbb\xbf"
         R"({"type":"user","uuid":"u","message":{"content":"x"}})",
         {userText("u", "x")}},
        {"byte order mark on bookkeeping",
         "\xef\xbb\xbf"
         R"({"type":"attachment"})",
         {}},
        {"lone surrogate", R"({"type":"attachment","x":"\ud800"})", {}},
        {"lone surrogate in a prompt", userLine(R"("a\ud800")"), {userText("u", "a\xef\xbf\xbd")}},
        {"number out of range", R"({"type":"attachment","x":1e400})", {malformed()}},
        {"integer beyond 64 bits", R"({"type":"attachment","x":123456789012345678901234567890})", {}},
        {"trailing bytes", R"({"type":"attachment"} x)", {malformed()}},
        {"nested to the limit", nested(JSONText::maximumDepth), {}},
        {"nested past the limit", nested(JSONText::maximumDepth + 1), {malformed()}},
        {"long bookkeeping line", R"({"type":"attachment","x":")" + longText + "\"}", {}},
        {"long broken line", R"({"type":"attachment","x":")" + longText, {malformed()}},
        {"long prompt", userLine("\"" + longText + "\""), {userText("u", longText)}},
        {"string", R"("user")", {}},
    };
    // A plain loop, so a failing row does not stop the rest; the name in the message tells which
    // one it was.
    for (const LineCase& c : cases) {
        EXPECT_EQ(TranscriptParser::parse(c.line), c.entries) << c.name;
    }
}

// Removes a sequence only when it has the full form: escape, "[", parameters, optional spaces,
// final letter. Whatever does not fit stays as it was, byte for byte, so ordinary text is not
// eaten by a half-matched sequence.
TEST(TranscriptParser, ControlSequencesAreScannedByHand) {
    struct Case {
        std::string text;
        std::string kept;
    };
    // "a\x1b[1;2 qb" loses everything from the escape to "q". The row with ">" keeps its sequence,
    // and so does the link form that starts with "]". "\x1b[12" has no final letter before the
    // text ends and stays. In "\x1b\x1b[m" the first escape starts nothing, but the scan must try
    // again at the second, so one escape is left over.
    const Case cases[] = {
        {"\x1b[1mbold\x1b[22m", "bold"},
        {"a\x1b[?25lb", "ab"},
        {"a\x1b[1;2 qb", "ab"},
        {"a\x1b[>5cb", "a\x1b[>5cb"},
        {"a\x1b]8;;http://x\x1b\\link", "a\x1b]8;;http://x\x1b\\link"},
        {"\x1b[12", "\x1b[12"},
        {"\x1b\x1b[m", "\x1b"},
        {"한\x1b[0m글", "한글"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptParser::withoutControlSequences(c.text), c.kept);
    }
}

// Opening and closing tags are replaced one by one and need no partner: an opening tag is replaced
// even when the closing tag that follows lacks an id and therefore stays.
TEST(TranscriptParser, PastedTagsBecomeOneLineFeed) {
    struct Case {
        std::string text;
        std::string unwrapped;
    };
    // In the second row "a\n\n", a tag and "\nb" become "a\n\nb": the tag takes one line feed on
    // each side with it and leaves one behind. Line breaks at the very start and end are then cut,
    // including "\r\n" and U+2028, but only if a tag was found: "\n plain \n" comes back
    // unchanged. A ">" inside the quoted id does not end the tag, and self-closing or
    // single-quoted forms are left as text.
    const Case cases[] = {
        {"a<pasted_content id=\"x\">b</pasted_content id=\"x\">c", "a\nb\nc"},
        {"a\n\n<pasted_content id=\"\">\nb\n</pasted_content id=\"\">\n\n", "a\n\nb"},
        {"a<pasted_content id=\"x\">b</pasted_content>", "a\nb</pasted_content>"},
        {"<pasted_content id=\"1\">b\r\n", "b"},
        {"\u2028x<pasted_content id=\"a>b\">", "x"},
        {"a<pasted_content id=\"x\"/>b", "a<pasted_content id=\"x\"/>b"},
        {"a<pasted_content id='x'>b", "a<pasted_content id='x'>b"},
        {"\n plain \n", "\n plain \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptParser::unwrapPasted(c.text), c.unwrapped);
    }
}

// Patterns like these crash a recursive regular-expression engine long before this size.
TEST(TranscriptParser, HugeTagsAndSequencesDoNotRecurse) {
    // These digits form one parameter of a single control sequence, so the whole run must be
    // consumed before its final "m" shows that it can be removed.
    const std::string digits(200000, '1');
    EXPECT_EQ(TranscriptParser::withoutControlSequences("a\x1b[" + digits + "mb"), "ab");
    const std::string id(200000, 'x');
    EXPECT_EQ(TranscriptParser::unwrapPasted("a<pasted_content id=\"" + id + "\">b"), "a\nb");
    const std::string line = userLine("\"<bash-stdout>\\u001b[" + digits + "m</bash-stdout>\"");
    // Removing the sequence leaves nothing, yet the entry is still expected, with empty text.
    EXPECT_EQ(TranscriptParser::parse(line), (Entries{output("u", "")}));
}

// A shallow array such as [1,2] gives no entries at all, so the malformed entry here comes from
// the depth and not from the line being an array.
TEST(TranscriptParser, DeepNestingIsMalformed) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(TranscriptParser::parse(deep), (Entries{malformed()}));
    // The arrays sit inside the line's object, the message, the content array and the block, so
    // the depth is 4 + 600 = 604 levels. The limit holds for nested input as well as at the top,
    // and no tool use is expected from such a line.
    const std::string deepInput = R"({"type":"assistant","uuid":"a","message":{"content":[{"type":"tool_use","id":"t","name":"x","input":)" +
                                  std::string(600, '[') + std::string(600, ']') + "}]}}";
    EXPECT_EQ(TranscriptParser::parse(deepInput), (Entries{malformed()}));
}

} // namespace
} // namespace vantle::TranscriptParserTests
