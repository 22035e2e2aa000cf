/*
 * Models parsed Markdown as a tree of values: a block holds one of seven alternatives, and lists
 * and quotes nest further blocks inside it. Headings, paragraphs and table cells end in runs of
 * styled text. Equality is defaulted throughout, so two trees compare by content at every depth.
 */
#pragma once

#include "Core/InlineRun.h"
#include "Core/TableAlignment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantle {

// One render-ready block of a Markdown text; lists and quotes hold blocks of their own.
struct MarkdownBlock {
    using Runs = std::vector<InlineRun>;

    struct Heading {
        int level = 1; // 1 to 6
        Runs runs;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Paragraph {
        Runs runs;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct Code {
        std::optional<std::string> language;
        std::string text;
        friend bool operator==(const Code&, const Code&) = default;
    };
    // `std::vector` accepts MarkdownBlock while it is still incomplete, which lets a block contain
    // itself. An item is a sequence of blocks, so it can hold a paragraph followed by a nested
    // list.
    struct List {
        bool ordered = false;
        // The number of the first item; the parser leaves 1 here for an unordered list.
        std::int64_t start = 1;
        std::vector<std::vector<MarkdownBlock>> items;
        friend bool operator==(const List&, const List&) = default;
    };
    struct Quote {
        std::vector<MarkdownBlock> blocks;
        friend bool operator==(const Quote&, const Quote&) = default;
    };
    struct Table {
        std::vector<std::optional<TableAlignment>> alignments; // one per column
        std::vector<Runs> header;                              // one per cell
        std::vector<std::vector<Runs>> rows;
        friend bool operator==(const Table&, const Table&) = default;
    };
    struct Rule {
        friend bool operator==(const Rule&, const Rule&) = default;
    };

    std::variant<Heading, Paragraph, Code, List, Quote, Table, Rule> value;

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

} // namespace vantle
