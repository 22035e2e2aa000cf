/*
 * Checks the line diffs shown for tool calls, from choosing a source for the diff down to the edit
 * script. A tool's recorded patch is used as it stands; without one, a diff is computed from the
 * input of an edit or a write. Table tests fix the treatment of line endings, context and hunk
 * borders, and a generated test compares the number of edits with that of the system's diff
 * program and rebuilds both texts from the hunks.
 */
#include "Core/TextDiff.h"
#include "Platform/SystemCommandRunner.h"
#include "Support/TemporaryFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace vantle::TextDiffTests {

using namespace std::chrono_literals;

namespace {

using Kind = DiffLine::Kind;

DiffLine context(std::string text) {
    return {Kind::context, std::move(text)};
}
DiffLine added(std::string text) {
    return {Kind::added, std::move(text)};
}
DiffLine removed(std::string text) {
    return {Kind::removed, std::move(text)};
}

DiffHunk computed(std::vector<DiffLine> lines) {
    return {std::nullopt, std::move(lines)};
}

JSONValue edit(std::string oldString, std::string newString) {
    return JSONValue::Object{{"old_string", std::move(oldString)}, {"new_string", std::move(newString)}};
}

} // namespace

TEST(TextDiff, ToolDiffs) {
    const std::vector<DiffHunk> recorded{{7, {context("kept"), added("new")}}};
    struct Case {
        std::string name;
        JSONValue input;
        std::vector<DiffHunk> patch;
        std::vector<DiffHunk> expected;
    };
    // A recorded patch wins over the input, even for Bash, which gets no diff otherwise. In an
    // edit, a field that is not a string counts as empty text, so old_string 3 leaves a pure
    // addition. Equal strings, a null input and empty content give no hunks at all, while content
    // of a single line feed gives one empty added line.
    const std::vector<Case> cases{
        {"Edit", edit("same\n", "same\n"), {}, {}},
        {"Edit", edit("", "x"), {}, {computed({added("x")})}},
        {"Edit",
         edit("a\nb\nc", "a\nx\nc"),
         {},
         {computed({context("a"), removed("b"), added("x"), context("c")})}},
        {"Edit",
         edit("a\nb\n", "c\nd\n"),
         {},
         {computed({removed("a"), removed("b"), added("c"), added("d")})}},
        {"Edit", edit("a", "b"), recorded, recorded},
        {"Edit", JSONValue::Object{{"old_string", 3}, {"new_string", "x"}}, {}, {computed({added("x")})}},
        {"Edit", nullptr, {}, {}},
        {"Write", JSONValue::Object{{"content", "one\ntwo\n"}}, {}, {{1, {added("one"), added("two")}}}},
        {"Write", JSONValue::Object{{"content", ""}}, {}, {}},
        {"Write", JSONValue::Object{{"content", "\n"}}, {}, {{1, {added("")}}}},
        {"Write", JSONValue::Object{}, recorded, recorded},
        {"MultiEdit", edit("a", "b"), {}, {}},
        {"NotebookEdit", JSONValue::Object{{"new_source", "x"}}, {}, {}},
        {"Bash", JSONValue::Object{{"command", "ls"}}, recorded, recorded},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextDiff::forTool(c.name, c.input, c.patch), c.expected)
            << c.name << " " << c.input.encode();
}

TEST(TextDiff, LinesEndAtLineFeeds) {
    struct Case {
        std::string text;
        std::vector<DiffLine> lines;
    };
    // A final line feed closes the last line and does not open an empty one. CR is dropped just
    // before LF; a lone CR stays in the text and does not split it.
    const std::vector<Case> cases{
        {"a\nb\n", {added("a"), added("b")}},
        {"a\n\nb", {added("a"), added(""), added("b")}},
        {"\n", {added("")}},
        {"a\r\nb\r\n", {added("a"), added("b")}},
        {"lone\rcr\r", {added("lone\rcr\r")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextDiff::addition(c.text), std::vector<DiffHunk>({{1, c.lines}})) << c.text;
    EXPECT_EQ(TextDiff::addition(""), std::vector<DiffHunk>());
}

// A file written with CR LF endings diffs line by line like any other; the CR is not shown, but a
// line whose ending alone changed is still a change.
TEST(TextDiff, CarriageReturnLineFeedTextDiffsLineByLine) {
    EXPECT_EQ(TextDiff::hunks("a\r\nb\r\nc\r\n", "a\r\nx\r\nc\r\n", 3),
              std::vector<DiffHunk>({computed({context("a"), removed("b"), added("x"), context("c")})}));
    // The second line shows as "b" removed and "b" added: lines are compared with their CR and
    // shown without it.
    EXPECT_EQ(TextDiff::hunks("a\r\nb\r\n", "a\r\nb\n", 3),
              std::vector<DiffHunk>({computed({context("a"), removed("b"), added("b")})}));
}

TEST(TextDiff, ChangesFarApartGetTheirOwnHunks) {
    // The first and the last line changed, with `unchanged` lines between them.
    const auto hunksAround = [](int unchanged) {
        // The numbered lines are all different, so they can be matched in just one way and the
        // hunks are predictable.
        std::string between;
        for (int i = 0; i < unchanged; ++i)
            between += "same " + std::to_string(i) + "\n";
        return TextDiff::hunks("first\n" + between + "last\n", "FIRST\n" + between + "LAST\n", 3);
    };

    // With three context lines on either side, 5 unchanged lines are too few to keep two hunks
    // apart: 3 + 3 is more than 5. The single hunk holds 2 + 5 + 2 = 9 lines.
    const auto one = hunksAround(5);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].lines.size(), 9u);
    EXPECT_EQ(one[0].lines.front(), removed("first")); // no leading context before the first line
    EXPECT_EQ(one[0].lines.back(), added("LAST"));     // nor trailing context after the last

    // Two hunks with three context lines each, meeting without sharing a line.
    EXPECT_EQ(hunksAround(6),
              std::vector<DiffHunk>({computed({removed("first"), added("FIRST"), context("same 0"),
                                               context("same 1"), context("same 2")}),
                                     computed({context("same 3"), context("same 4"), context("same 5"),
                                               removed("last"), added("LAST")})}));
}

TEST(DiffLine, ReadsUnifiedDiffLines) {
    struct Case {
        std::string line;
        std::optional<DiffLine> expected;
    };
    // Just the first character is the marker, so further spaces belong to the text and a lone "+"
    // is an empty added line. Hunk headers, the backslash note and a wholly empty line are not
    // diff lines.
    const std::vector<Case> cases{
        {"+x", added("x")},
        {"+", added("")},
        {"- gone", removed(" gone")},
        {"  indented", context(" indented")},
        {"\\ No newline at end of file", std::nullopt},
        {"", std::nullopt},
        {"@@ -1 +1 @@", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffLine::fromUnifiedLine(c.line), c.expected) << c.line;
}

namespace {

// Lines from a small vocabulary, so that texts share many lines, some repeated, some ending in CR LF,
// and now and then a line found nowhere else.
std::string generatedText(std::mt19937& random, int maxLines) {
    static const std::vector<std::string> vocabulary{"a", "b", "c", "{", "}", "", "a\r", "return x;"};
    std::uniform_int_distribution<int> count(0, maxLines);
    // The upper bound is inclusive, so one index in nine lies past the end of the eight words; it
    // stands for the line found nowhere else.
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size());
    std::string text;
    for (int n = count(random); n > 0; --n) {
        const std::size_t word = pick(random);
        text += (word < vocabulary.size() ? vocabulary[word] : "only " + std::to_string(random())) + "\n";
    }
    return text;
}

// Hunk lines do not show the CR of a CR LF ending.
std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The number of lines GNU diff removes and inserts in its shortest edit script.
std::size_t gnuDiffEditCount(const std::string& oldText, const std::string& newText) {
    test::TemporaryFolder folder;
    test::writeFile(folder / "old", oldText);
    test::writeFile(folder / "new", newText);
    // The three formats print nothing for an unchanged line and one character, without a line
    // feed, for each removed or inserted one. The length of the output is therefore the number of
    // edits: one replaced line gives "-+", which counts 2.
    const auto output = SystemCommandRunner().run(
        {.executable = "/usr/bin/diff",
         .arguments = {"--minimal", "--unchanged-line-format=", "--old-line-format=-", "--new-line-format=+",
                       (folder / "old").string(), (folder / "new").string()},
         .timeLimit = 10s});
    // diff exits with 1 when the texts differ, which is an ordinary result here; 2 or more means
    // trouble.
    if (!output || output->exitCode > 1)
        throw std::runtime_error("diff failed");
    return output->standardOutput.size();
}

} // namespace

// The edit script is a shortest one, as GNU diff finds it, and it turns the old text into the new.
TEST(TextDiff, EditScriptIsAsShortAsGnuDiffs) {
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced. Adding or removing a draw changes all later rounds.
    std::mt19937 random(20240611);
    for (int round = 0; round < 100; ++round) {
        // The first 60 rounds stay small, which keeps failures readable; the other 40 allow up to
        // 120 lines.
        const int maxLines = round < 60 ? 12 : 120;
        const std::string oldText = generatedText(random, maxLines);
        // In every third round the old text appears twice around a small insertion, so its lines
        // can be matched with either copy and a greedy choice may cost extra edits.
        const std::string newText =
            round % 3 == 0 ? oldText + generatedText(random, 4) + oldText : generatedText(random, maxLines);
        // The context is larger than any generated text, so a change yields one hunk with all the
        // unchanged lines, which the rebuilding below depends on.
        const auto hunks = TextDiff::hunks(oldText, newText, 1'000'000);
        std::string rebuiltOld, rebuiltNew;
        std::size_t edits = 0;
        for (const auto& hunk : hunks)
            for (const auto& line : hunk.lines) {
                edits += line.kind != Kind::context;
                // Context lines belong to both texts, so they pass both tests and are added to
                // each. Every generated line ends in a line feed, which is why one can be appended
                // without checking.
                if (line.kind != Kind::added)
                    rebuiltOld += line.text + "\n";
                if (line.kind != Kind::removed)
                    rebuiltNew += line.text + "\n";
            }
        SCOPED_TRACE(testing::PrintToString(oldText) + " -> " + testing::PrintToString(newText));
        // diff compares the CR as well, so "a" against "a\r" counts as a change on both sides.
        ASSERT_EQ(edits, gnuDiffEditCount(oldText, newText));
        // Equal texts give no hunks and so nothing to rebuild; the count above has already checked
        // that diff finds no edits either.
        if (!hunks.empty()) {
            EXPECT_EQ(rebuiltOld, withoutCarriageReturns(oldText));
            EXPECT_EQ(rebuiltNew, withoutCarriageReturns(newText));
        }
    }
}

} // namespace vantle::TextDiffTests
