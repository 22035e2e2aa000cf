/*
 * Turns Markdown text into render-ready blocks in two stages: cmark-gfm builds a syntax tree, then
 * two iterator-driven walks translate it. BlockWalk handles the containers and keeps a stack of
 * frames; when it meets a block with inline content it calls inlineRuns, which keeps a stack of
 * scopes for style and link. Both stacks replace recursion, so deep nesting in the text does not
 * deepen the call stack. The strings are copied out of the tree, which is freed once the walk has
 * returned.
 */
#include "Core/MarkdownParser.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <memory>

namespace vantle {

namespace {

using Runs = MarkdownBlock::Runs;
using Style = InlineRun::Style;

// These deleters let `std::unique_ptr` release cmark objects through cmark's own functions.
// Freeing the root node frees the nodes below it, so the raw node pointers used by the walks are
// borrowed from the tree that `parsed` returns.
struct ParserRelease {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeRelease {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IteratorRelease {
    void operator()(cmark_iter* iterator) const { cmark_iter_free(iterator); }
};
using Iterator = std::unique_ptr<cmark_iter, IteratorRelease>;

std::unique_ptr<cmark_node, NodeRelease> parsed(std::string_view text) {
    // Registration fills a process-wide table; the first parse does it, once.
    static const bool registered = (cmark_gfm_core_extensions_ensure_registered(), true);
    (void)registered;
    // Smart mode turns straight quotes and double hyphens into typographic ones; validation
    // replaces malformed UTF-8 with U+FFFD, so the runs hold valid text.
    std::unique_ptr<cmark_parser, ParserRelease> parser(
        cmark_parser_new(CMARK_OPT_SMART | CMARK_OPT_VALIDATE_UTF8));
    // Extensions must be attached before the text is fed, since they take part in the block
    // parsing.
    for (const char* name : {"table", "strikethrough", "tasklist"})
        cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
    cmark_parser_feed(parser.get(), text.data(), text.size());
    return std::unique_ptr<cmark_node, NodeRelease>(cmark_parser_finish(parser.get()));
}

// Node types added by extensions are run-time values in cmark-gfm and cannot be case labels, so
// those nodes are told apart by name.
std::string_view typeName(cmark_node* node) {
    return cmark_node_get_type_string(node);
}

std::string literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? text : "";
}

// Takes off one line feed at most: "a\n\n" becomes "a\n", so a blank last line inside a code block
// survives.
std::string withoutFinalLineFeed(std::string text) {
    if (text.ends_with('\n'))
        text.pop_back();
    return text;
}

// An empty destination is no destination: "[x]()" links nowhere.
std::optional<std::string> destination(cmark_node* node) {
    const char* url = cmark_node_get_url(node);
    return url && *url ? std::optional<std::string>(url) : std::nullopt;
}

// Empty runs go; a run with the style and link of the one before it joins that one.
Runs merged(Runs runs) {
    // Example: "a", a line break and "b" arrive as three plain runs and leave as the single run
    // "a\nb". A run is moved from only when it starts a new entry, and the comparison is with the
    // last run kept, so a dropped empty run does not separate its neighbours.
    Runs result;
    for (InlineRun& run : runs) {
        if (run.text.empty())
            continue;
        if (!result.empty() && result.back().style == run.style && result.back().link == run.link)
            result.back().text += run.text;
        else
            result.push_back(std::move(run));
    }
    return result;
}

// The inline content of a block, walked without recursion (emphasis can nest as deep as the text
// is long). Each open inline node is a scope with the style and link that its content takes.
Runs inlineRuns(cmark_node* block) {
    struct Scope {
        Style style{};
        std::optional<std::string> link{};
        // For an image: its source, and where its runs begin, to tell whether its text gave any.
        bool image = false;
        std::optional<std::string> source{};
        std::size_t firstRun = 0;
    };
    Runs runs;
    // The bottom scope is plain text without a link. It belongs to the block itself, whose enter
    // and exit events are both skipped below, so it stays on the stack for the whole walk.
    std::vector<Scope> scopes{Scope{}};
    Iterator iterator(cmark_iter_new(block));
    for (cmark_event_type event; (event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iterator.get());
        if (node == block)
            continue;
        // cmark sends exit events only for nodes that can have children. Each such node pushed one
        // scope on entering, so one is popped here; leaf nodes such as text and code push none.
        if (event == CMARK_EVENT_EXIT) {
            const Scope closed = std::move(scopes.back());
            scopes.pop_back();
            // An image without alternative text shows its source instead: "![](a.png)" gives the
            // run "a.png" linked to a.png. With no source either, the run is empty and `merged`
            // drops it.
            if (closed.image && runs.size() == closed.firstRun)
                runs.push_back({closed.source.value_or(""), closed.style, closed.source});
            continue;
        }
        const Scope& scope = scopes.back();
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
            runs.push_back({literal(node), scope.style, scope.link});
            break;
        case CMARK_NODE_CODE:
            runs.push_back({literal(node), scope.style | Style::code, scope.link});
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            runs.push_back({"\n", scope.style, scope.link});
            break;
        case CMARK_NODE_EMPH:
            // The new scope is built from copies of the style and link before the vector grows,
            // which may invalidate `scope`. Styles add up: bold inside italic carries both.
            scopes.push_back({scope.style | Style::italic, scope.link});
            break;
        case CMARK_NODE_STRONG:
            scopes.push_back({scope.style | Style::bold, scope.link});
            break;
        case CMARK_NODE_LINK: {
            auto target = destination(node);
            // A link without a destination keeps the link of the scope around it.
            scopes.push_back({scope.style, target ? std::move(target) : scope.link});
            break;
        }
        case CMARK_NODE_IMAGE: {
            auto source = destination(node);
            // The image's source takes the place of an outer link, so in "[![logo](a.png)](page)"
            // the text "logo" links to a.png. The current run count is stored for the check made
            // on exit.
            scopes.push_back({scope.style, source ? source : scope.link, true, source, runs.size()});
            break;
        }
        default:
            // Anything else that can hold content passes its scope on; strikethrough adds its style.
            scopes.push_back(
                {typeName(node) == "strikethrough" ? scope.style | Style::strikethrough : scope.style,
                 scope.link});
        }
    }
    return merged(std::move(runs));
}

// One entry per column: ":--" gives left, ":-:" center, "--:" right, and a plain "---" stays
// empty. If cmark returns no marks, the result still has the full column count, with empty
// entries.
std::vector<std::optional<TableAlignment>> alignments(cmark_node* table) {
    const std::uint16_t columns = cmark_gfm_extensions_get_table_columns(table);
    const std::uint8_t* marks = cmark_gfm_extensions_get_table_alignments(table);
    std::vector<std::optional<TableAlignment>> result(columns);
    for (std::uint16_t column = 0; marks && column < columns; ++column) {
        if (marks[column] == 'l')
            result[column] = TableAlignment::left;
        else if (marks[column] == 'c')
            result[column] = TableAlignment::center;
        else if (marks[column] == 'r')
            result[column] = TableAlignment::right;
    }
    return result;
}

MarkdownBlock tableOf(cmark_node* node) {
    MarkdownBlock::Table table{alignments(node), {}, {}};
    // Rows and cells are reached through sibling links, as a table has just these two levels; the
    // content of a cell then goes through inlineRuns.
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
        std::vector<Runs> cells;
        for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
            cells.push_back(inlineRuns(cell));
        if (cmark_gfm_extensions_get_table_row_is_header(row))
            table.header = std::move(cells);
        else
            table.rows.push_back(std::move(cells));
    }
    return {std::move(table)};
}

// A checked or unchecked mark at the start of a task item's first paragraph.
void markTask(cmark_node* item, std::vector<MarkdownBlock>& blocks) {
    // An item that is empty or starts with another kind of block, such as code, gets no mark.
    auto* paragraph = blocks.empty() ? nullptr : std::get_if<MarkdownBlock::Paragraph>(&blocks.front().value);
    if (!paragraph)
        return;
    // The mark is a plain run without a link, so merging joins it to plain text: a checked "done"
    // becomes the single run "☑ done". Before bold text it stays a run of its own.
    Runs runs{{cmark_gfm_extensions_get_tasklist_item_checked(item) ? "☑ " : "☐ ", {}, std::nullopt}};
    runs.insert(runs.end(), paragraph->runs.begin(), paragraph->runs.end());
    paragraph->runs = merged(std::move(runs));
}

// The document walked without recursion: each open container (the document, a quote, a list, a
// list item) is a frame collecting what it holds.
class BlockWalk {
public:
    std::vector<MarkdownBlock> blocksOf(cmark_node* document) {
        Iterator iterator(cmark_iter_new(document));
        for (cmark_event_type event; (event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(iterator.get());
            if (event == CMARK_EVENT_EXIT) {
                // Containers beyond the nesting limit and nodes handled whole in `enter` have no
                // frame, so their exit events must not close the one on top.
                if (frames.back().node == node)
                    close();
                continue;
            }
            // Jumping to the node's exit skips children that `enter` has already consumed; without
            // it, inline nodes would reach `enter`. A childless node has nothing to skip, and a
            // leaf has no exit event to jump to.
            if (!enter(node) && cmark_node_first_child(node))
                cmark_iter_reset(iterator.get(), node, CMARK_EVENT_EXIT);
        }
        // `result` is a member, so it would be copied without the explicit move. A walk object
        // serves one document.
        return std::move(result);
    }

private:
    struct Frame {
        cmark_node* node;
        std::vector<MarkdownBlock> blocks{};
        // Filled only for a list: finished items collect here, while the other containers use
        // `blocks`.
        std::vector<std::vector<MarkdownBlock>> items{};
    };

    // Adds what a node yields, or opens a frame for it. False when its content is not to be walked.
    bool enter(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_DOCUMENT:
            frames.push_back({node});
            return true;
        case CMARK_NODE_BLOCK_QUOTE:
        case CMARK_NODE_LIST:
            // Quotes and lists count towards the limit, items do not. With 32 open, the next one
            // gets no frame but its children are still walked, and their blocks land in the frame
            // on top.
            if (nesting < MarkdownParser::maxNesting) {
                ++nesting;
                frames.push_back({node});
            }
            return true;
        case CMARK_NODE_ITEM:
            // An item gets a frame only if its list has one. Otherwise the top frame belongs to an
            // outer container, and closing the item would append to the wrong `items`.
            if (frames.back().node == cmark_node_parent(node))
                frames.push_back({node});
            return true;
        case CMARK_NODE_HEADING:
            add({MarkdownBlock::Heading{cmark_node_get_heading_level(node), inlineRuns(node)}});
            return false;
        case CMARK_NODE_PARAGRAPH:
            add({MarkdownBlock::Paragraph{inlineRuns(node)}});
            return false;
        case CMARK_NODE_CODE_BLOCK: {
            // The info string is kept whole, so the language may include words after the first. An
            // indented block has none and leaves the language absent.
            std::string info = cmark_node_get_fence_info(node) ? cmark_node_get_fence_info(node) : "";
            add({MarkdownBlock::Code{info.empty() ? std::nullopt : std::optional(std::move(info)),
                                     withoutFinalLineFeed(literal(node))}});
            return false;
        }
        case CMARK_NODE_HTML_BLOCK:
            // Raw HTML is shown as its source text in one plain run, not interpreted.
            add({MarkdownBlock::Paragraph{{{withoutFinalLineFeed(literal(node)), {}, std::nullopt}}}});
            return false;
        case CMARK_NODE_THEMATIC_BREAK:
            add({MarkdownBlock::Rule{}});
            return false;
        default:
            // A table is the one extension block translated here; a block of another unlisted kind
            // yields nothing and its content is skipped.
            if (typeName(node) == "table")
                add(tableOf(node));
            return false;
        }
    }

    void close() {
        // The frame is taken off before it is turned into a block, so that `add` reaches the
        // parent container.
        Frame frame = std::move(frames.back());
        frames.pop_back();
        switch (cmark_node_get_type(frame.node)) {
        case CMARK_NODE_DOCUMENT:
            result = std::move(frame.blocks);
            return;
        case CMARK_NODE_BLOCK_QUOTE:
            --nesting;
            add({MarkdownBlock::Quote{std::move(frame.blocks)}});
            return;
        case CMARK_NODE_LIST: {
            --nesting;
            const bool ordered = cmark_node_get_list_type(frame.node) == CMARK_ORDERED_LIST;
            add({MarkdownBlock::List{ordered, ordered ? cmark_node_get_list_start(frame.node) : 1,
                                     std::move(frame.items)}});
            return;
        }
        default: // a list item
            // A task item has the ordinary item type; the extension shows only in its type name.
            // After the pop above, the top frame is the item's list, as `enter` made sure.
            if (typeName(frame.node) == "tasklist")
                markTask(frame.node, frame.blocks);
            frames.back().items.push_back(std::move(frame.blocks));
        }
    }

    void add(MarkdownBlock block) { frames.back().blocks.push_back(std::move(block)); }

    std::vector<Frame> frames;
    int nesting = 0;
    std::vector<MarkdownBlock> result;
};

} // namespace

std::vector<MarkdownBlock> MarkdownParser::blocks(std::string_view text) {
    const auto document = parsed(text);
    return BlockWalk().blocksOf(document.get());
}

} // namespace vantle
