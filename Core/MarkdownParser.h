#pragma once

#include "Core/MarkdownBlock.h"

#include <string_view>
#include <vector>

namespace vantle {

// Markdown (a reply of claude, say) as blocks a view can draw without knowing Markdown. Parsed by
// cmark-gfm with tables, strikethrough, task lists and smart punctuation; bare web addresses stay text.
struct MarkdownParser {
    // Never fails: any text gives blocks, perhaps none. Containers nested deeper than `maxNesting`
    // lose their frame but keep their content, which then joins the deepest container kept.
    static std::vector<MarkdownBlock> blocks(std::string_view text);

    static constexpr int maxNesting = 32;
};

} // namespace vantle
