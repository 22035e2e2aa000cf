/*
 * Checks the conversion of Markdown text into a tree of blocks with styled runs in three ways. A
 * table compares small inputs with blocks written out by hand; fixture files are compared with a
 * reference made by an external Python script; generated input with extreme nesting checks the
 * depth limit. For the reference comparison the blocks are first turned into JSON, block by block
 * and recursively through quotes and lists, and both sides are compared as encoded text.
 */
#include "Core/JSONValue.h"
#include "Core/MarkdownParser.h"
#include "Platform/SystemCommandRunner.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestsPath.h"

#include <gtest/gtest.h>

namespace vantle::MarkdownParserTests {

namespace {

using Block = MarkdownBlock;
using Style = InlineRun::Style;
using Runs = MarkdownBlock::Runs;

// The helpers spell out all parts of a run, since block equality also compares style and link:
// unmarked text must have an empty style and an absent link, not an empty one.
InlineRun plain(std::string text) {
    return {std::move(text), {}, std::nullopt};
}
InlineRun styled(std::string text, Style style) {
    return {std::move(text), style, std::nullopt};
}
InlineRun linked(std::string text, std::string link) {
    return {std::move(text), {}, std::move(link)};
}
Block paragraph(Runs runs) {
    return {Block::Paragraph{std::move(runs)}};
}

} // namespace

TEST(MarkdownParser, BlocksOfTheCommonShapes) {
    struct Case {
        std::string markdown;
        std::vector<Block> expected;
    };
    // Neighbouring text of the same style and link forms one run, so a link with an empty target
    // melts into the text after it: "[x]() " gives plain "x ". An image becomes a linked run of
    // its alt text, or of its path when there is none. Raw HTML stays as text, task markers become
    // a leading box character, and an invalid byte becomes U+FFFD. A table row with too few cells
    // is filled up: "| 1 | *2* |" under three columns ends with an empty cell. A link definition
    // leaves no block.
    const std::vector<Case> cases{
        {"", {}},
        {"\n\n  \n", {}},
        {"# Title", {{Block::Heading{1, {plain("Title")}}}}},
        {"Title\n=====\n", {{Block::Heading{1, {plain("Title")}}}}},
        {"###### Six", {{Block::Heading{6, {plain("Six")}}}}},
        {"a *b* **c**",
         {paragraph({plain("a "), styled("b", Style::italic), plain(" "), styled("c", Style::bold)})}},
        {"**bold *both***",
         {paragraph({styled("bold ", Style::bold), styled("both", Style::bold | Style::italic)})}},
        {"[x](https://e.com) x", {paragraph({linked("x", "https://e.com"), plain(" x")})}},
        {"![](pic.png)", {paragraph({linked("pic.png", "pic.png")})}},
        {"![alt *it*](pic.png)", {paragraph({linked("alt ", "pic.png"), {"it", Style::italic, "pic.png"}})}},
        {"[x]() `c` ~~s~~ <b>h</b>",
         {paragraph({plain("x "), styled("c", Style::code), plain(" "), styled("s", Style::strikethrough),
                     plain(" <b>h</b>")})}},
        {"one\ntwo", {paragraph({plain("one\ntwo")})}},
        {"hard  \nbreak", {paragraph({plain("hard\nbreak")})}},
        {"\"quoted\" -- and --- so...", {paragraph({plain("“quoted” – and — so…")})}},
        {"see https://example.com", {paragraph({plain("see https://example.com")})}},
        {"bad \xff byte", {paragraph({plain("bad \uFFFD byte")})}},
        {"```python\nprint(1)\n```", {{Block::Code{"python", "print(1)"}}}},
        {"```\nx\n\n```", {{Block::Code{std::nullopt, "x\n"}}}},
        {"    indented\n", {{Block::Code{std::nullopt, "indented"}}}},
        {"- [x] done\n- [ ] *todo*\n- plain",
         {{Block::List{false,
                       1,
                       {{paragraph({plain("☑ done")})},
                        {paragraph({plain("☐ "), styled("todo", Style::italic)})},
                        {paragraph({plain("plain")})}}}}}},
        {"3. three\n4. four",
         {{Block::List{true, 3, {{paragraph({plain("three")})}, {paragraph({plain("four")})}}}}}},
        {"- a\n\n  b\n- ```\n  c\n  ```",
         {{Block::List{
             false,
             1,
             {{paragraph({plain("a")}), paragraph({plain("b")})}, {{Block::Code{std::nullopt, "c"}}}}}}}},
        {"> quote\n>\n> - item",
         {{Block::Quote{
             {paragraph({plain("quote")}), {Block::List{false, 1, {{paragraph({plain("item")})}}}}}}}}},
        {"| a | b | c |\n|:--|--:|---|\n| 1 | *2* |",
         {{Block::Table{{TableAlignment::left, TableAlignment::right, std::nullopt},
                        {{plain("a")}, {plain("b")}, {plain("c")}},
                        {{{plain("1")}, {styled("2", Style::italic)}, {}}}}}}},
        {"|x|\n|:-:|", {{Block::Table{{TableAlignment::center}, {{plain("x")}}, {}}}}},
        {"<div>\n*raw*\n</div>", {paragraph({plain("<div>\n*raw*\n</div>")})}},
        {"a\n\n***\n\n[ref]: /url", {paragraph({plain("a")}), {Block::Rule{}}}},
    };
    // The source text is printed on failure because the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownParser::blocks(c.markdown), c.expected) << c.markdown;
}

namespace {

// The blocks in the reference's JSON shape (see blocks_from_cmark.py).
JSONValue runsJSON(const Runs& runs) {
    // A run becomes a three-element array of text, raw style value and link, with null for an
    // absent link. The script must use the same order and the same style numbers.
    JSONValue::Array result;
    for (const auto& run : runs)
        result.push_back(
            JSONValue::Array{run.text, run.style.rawValue, run.link ? JSONValue(*run.link) : nullptr});
    return result;
}

// Declared ahead because the two functions call each other: quotes and list items hold blocks of
// their own.
JSONValue blocksJSON(const std::vector<Block>& blocks);

JSONValue blockJSON(const Block& block) {
    using Object = JSONValue::Object;
    // std::visit needs an overload for every alternative of the block variant, so a new kind of
    // block does not compile here until it is given a JSON shape.
    struct Visitor {
        JSONValue operator()(const Block::Heading& heading) {
            return Object{{"heading", heading.level}, {"runs", runsJSON(heading.runs)}};
        }
        JSONValue operator()(const Block::Paragraph& paragraph) {
            return Object{{"paragraph", runsJSON(paragraph.runs)}};
        }
        JSONValue operator()(const Block::Code& code) {
            return Object{{"code", code.text},
                          {"language", code.language ? JSONValue(*code.language) : nullptr}};
        }
        JSONValue operator()(const Block::List& list) {
            JSONValue::Array items;
            for (const auto& item : list.items)
                items.push_back(blocksJSON(item));
            // Bullet lists carry a start as well, which is 1 in the table above, so the reference
            // has to supply it for both sorts of list.
            return Object{{"list", list.ordered ? "ordered" : "bullet"},
                          {"start", static_cast<double>(list.start)},
                          {"items", items}};
        }
        JSONValue operator()(const Block::Quote& quote) {
            return Object{{"quote", blocksJSON(quote.blocks)}};
        }
        JSONValue operator()(const Block::Table& table) {
            // Indexed by the integer value of the alignment, so the names must stay in the order
            // of the TableAlignment enumerators. A column without an alignment becomes null and
            // does not reach this array.
            static const char* const names[] = {"left", "center", "right"};
            JSONValue::Array alignments, header, rows;
            for (const auto& alignment : table.alignments)
                alignments.push_back(alignment ? JSONValue(names[static_cast<int>(*alignment)]) : nullptr);
            for (const auto& cell : table.header)
                header.push_back(runsJSON(cell));
            for (const auto& row : table.rows) {
                JSONValue::Array cells;
                for (const auto& cell : row)
                    cells.push_back(runsJSON(cell));
                rows.push_back(cells);
            }
            return Object{{"table", alignments}, {"header", header}, {"rows", rows}};
        }
        JSONValue operator()(const Block::Rule&) { return Object{{"rule", true}}; }
    };
    return std::visit(Visitor{}, block.value);
}

JSONValue blocksJSON(const std::vector<Block>& blocks) {
    JSONValue::Array result;
    for (const auto& block : blocks)
        result.push_back(blockJSON(block));
    return result;
}

} // namespace

// Recorded-style replies and the corners of the syntax, each read by the cmark-gfm command-line tool
// and turned into blocks by a small reference script; the converter must give the same blocks.
TEST(MarkdownParser, AgreesWithTheCmarkCommandLineTool) {
    const std::string folder = test::testsPath("fixtures/markdown/");
    for (const char* name : {"reply.md", "tables.md", "nested.md", "edge.md"}) {
        const std::string markdown = test::readFile(folder + name);
        // The script gets the same in-memory text on its standard input that the parser gets
        // below, so both sides read identical bytes. The time limit keeps a hanging script from
        // blocking the test run.
        const auto output = SystemCommandRunner().run({.executable = "/usr/bin/python3",
                                                       .arguments = {folder + "blocks_from_cmark.py"},
                                                       .input = markdown,
                                                       .timeLimit = std::chrono::seconds(20)});
        // An assertion, not an expectation, since the output is dereferenced next. The message
        // picks the script's standard error if it ran and the runner's error if it could not be
        // run; asking for the error of a successful result would be invalid.
        ASSERT_TRUE(output && output->exitCode == 0)
            << name << (output ? output->standardError : output.error().message());
        const auto reference = JSONValue::decode(output->standardOutput);
        ASSERT_TRUE(reference) << name;
        // Comparing encoded text makes the member order of the script's output irrelevant, as
        // encoding sorts keys, and shows both trees in full on a mismatch.
        EXPECT_EQ(blocksJSON(MarkdownParser::blocks(markdown)).encode(), reference->encode()) << name;
    }
}

// Containers nested thousands deep keep their text; the blocks nest no deeper than the limit.
TEST(MarkdownParser, DeepNestingKeepsTheText) {
    // Counts containers from the outside in, following a level only while it holds a single block
    // and, for a list, a single item. For "> - x" it steps through the quote and the list item,
    // then stops at the paragraph with a depth of 2.
    const auto depthOf = [](const std::vector<Block>& blocks) {
        int depth = 0;
        for (const auto* level = &blocks; level->size() == 1;) {
            const auto& only = level->front().value;
            if (const auto* quote = std::get_if<Block::Quote>(&only))
                level = &quote->blocks;
            else if (const auto* list = std::get_if<Block::List>(&only); list && list->items.size() == 1)
                level = &list->items.front();
            else
                break;
            ++depth;
        }
        return depth;
    };
    const auto innermost = [](std::vector<Block> blocks) {
        while (blocks.size() == 1) {
            // The inner vector is part of the one being assigned to, so it is copied into a
            // temporary first. Assigning it directly could destroy the source while it is still
            // being read.
            if (auto* quote = std::get_if<Block::Quote>(&blocks.front().value))
                blocks = std::vector<Block>(quote->blocks);
            else if (auto* list = std::get_if<Block::List>(&blocks.front().value))
                blocks = std::vector<Block>(list->items.front());
            else
                break;
        }
        return blocks;
    };
    // Both kinds of container are tried, each opened 5000 times on one line.
    for (const std::string& opener : {std::string(">"), std::string("- ")}) {
        std::string markdown;
        for (int level = 0; level < 5000; ++level)
            markdown += opener;
        markdown += " deep *text*";
        const auto blocks = MarkdownParser::blocks(markdown);
        // The depth must be exactly the limit: less would mean that levels were given up too
        // early. The paragraph inside must still have its styled runs, so the surplus levels
        // vanish without taking inline markup with them.
        EXPECT_EQ(depthOf(blocks), MarkdownParser::maxNesting) << opener;
        EXPECT_EQ(innermost(blocks),
                  std::vector<Block>({paragraph({plain("deep "), styled("text", Style::italic)})}))
            << opener;
    }
    // Ten thousand asterisks on each side of one letter stress nested inline styles instead of
    // containers. The result only has to exist; its runs are not compared.
    std::string emphasis(20000, '*');
    emphasis.insert(10000, "x");
    EXPECT_FALSE(MarkdownParser::blocks(emphasis).empty());
}

} // namespace vantle::MarkdownParserTests
