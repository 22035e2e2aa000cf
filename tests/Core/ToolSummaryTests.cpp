/*
 * Checks the one-line title shown for a tool call and the readable name of an MCP tool. A title is
 * picked from the JSON input by rules that depend on the tool, then reduced to its first line with
 * text and cut to a maximum length; file paths are shortened against the working directory. Each
 * table row runs as its own test, so one wrong title does not hide the others.
 */
#include "Core/ToolSummary.h"

#include <gtest/gtest.h>

namespace vantle::ToolSummaryTests {
namespace {

// The input is kept as JSON text and decoded in the test body, so a row reads like the call it
// stands for. Without a cwd, paths stay whole.
struct TitleCase {
    std::string name;
    std::string input;
    std::optional<std::string> cwd;
    std::string title;
};

class ToolTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ToolTitle, ComesFromTheInput) {
    const TitleCase& c = GetParam();
    // The decoded value is dereferenced unchecked, so each row must hold valid JSON; a bare null
    // or string is valid too.
    EXPECT_EQ(ToolSummary::title(c.name, *JSONValue::decode(c.input), c.cwd), c.title) << c.name << " " << c.input;
}

// These are 120 characters but 124 bytes in UTF-8, as each Hangul syllable takes three. The title
// passes uncut, which shows that the limit counts characters; one more character is replaced by an
// ellipsis after the first 120.
const std::string text120 = std::string(118, 'x') + "한글";
const std::string text121 = text120 + "y";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolTitle,
    testing::Values(
        TitleCase{"Bash", R"({"description":"List files","command":"ls"})", {}, "List files"},
        TitleCase{"Bash", R"({"command":"ls -la"})", {}, "$ ls -la"},
        TitleCase{"Bash", R"({"description":3,"command":"ls"})", {}, "$ ls"},
        TitleCase{"Bash", R"({"description":"","command":"ls"})", {}, ""},
        TitleCase{"Bash", R"({"command":"\n\n  cd src \nmake\n"})", {}, "$"},
        TitleCase{"Bash", R"({"description":"\n\n\u00a0first\t\nsecond"})", {}, "first"},
        // A CR LF line end ends the line like LF.
        TitleCase{"Bash", R"({"description":"first\r\nsecond\r\n"})", {}, "first"},
        TitleCase{"Bash", R"({"description":"\r\n\r\nthird"})", {}, "third"},
        TitleCase{"Bash", "null", {}, ""},
        TitleCase{"Read", R"({"file_path":"/w/src/main.c"})", "/w", "src/main.c"},
        TitleCase{"Read", R"({"file_path":"/other/main.c"})", "/w", "/other/main.c"},
        TitleCase{"Read", R"({"file_path":"/wx/main.c"})", "/w", "/wx/main.c"},
        TitleCase{"Read", R"({"file_path":"/w"})", "/w", "/w"},
        TitleCase{"Edit", R"({"file_path":"/w/a.c"})", {}, "/w/a.c"},
        TitleCase{"Write", R"({"file_path":"\\w\\a.c"})", "\\w", "\\w\\a.c"},
        TitleCase{"Write", R"({"file_path":7})", "/w", ""},
        TitleCase{"NotebookEdit", R"({"notebook_path":"/w/n.ipynb"})", "/w", "n.ipynb"},
        TitleCase{"Grep", R"({"pattern":"TODO","path":"/w"})", {}, "TODO"},
        TitleCase{"Glob", R"({"pattern":"**/*.c"})", {}, "**/*.c"},
        TitleCase{"WebFetch", R"({"url":"https://example.com","prompt":"x"})", {}, "https://example.com"},
        TitleCase{"WebSearch", R"({"query":"libvterm"})", {}, "libvterm"},
        TitleCase{"Agent", R"({"description":"Find tests","subagent_type":"Explore"})", {}, "Find tests"},
        TitleCase{"Task", R"({"subagent_type":"Explore"})", {}, "Explore"},
        TitleCase{"AskUserQuestion", R"({"questions":[{"question":"Which?"},{"question":"No"}]})", {}, "Which?"},
        TitleCase{"AskUserQuestion", R"({"questions":[]})", {}, ""},
        TitleCase{"AskUserQuestion", R"({"questions":{}})", {}, ""},
        TitleCase{"TaskCreate", R"({"subject":"Write docs","description":"x"})", {}, "Write docs"},
        TitleCase{"TodoWrite", R"({"b":"x","a":"","c":"y"})", {}, "x"},
        TitleCase{"TodoWrite", R"({"é":"second","z":"first"})", {}, "first"},
        TitleCase{"TodoWrite", R"({"a":1,"b":{"c":"nested"}})", {}, ""},
        TitleCase{"TodoWrite", R"("text")", {}, ""},
        TitleCase{"Bash", R"({"description":")" + text120 + R"("})", {}, text120},
        TitleCase{"Bash", R"({"description":")" + text121 + R"("})", {}, text120 + "…"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ToolSummary, DisplayNameOfMCPTools) {
    // The name splits at the first "__" after the prefix, and later ones stay in the tool's part:
    // "a___b" gives "a" and "_b". Without a second separator the name is returned unchanged.
    EXPECT_EQ(ToolSummary::displayName("mcp__github__search_code"), "github: search_code");
    EXPECT_EQ(ToolSummary::displayName("mcp__github__search__code"), "github: search__code");
    EXPECT_EQ(ToolSummary::displayName("mcp__a___b"), "a: _b");
    EXPECT_EQ(ToolSummary::displayName("mcp__github"), "mcp__github");
    EXPECT_EQ(ToolSummary::displayName("Read"), "Read");
}

} // namespace
} // namespace vantle::ToolSummaryTests
