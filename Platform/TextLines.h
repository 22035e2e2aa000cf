#pragma once

#include <string_view>
#include <vector>

namespace vantle {

// Text cut into lines the way the node shows them: a line ends at LF, and a CR right before
// that LF belongs to the line ending, so text written on Windows splits like any other.
// A lone CR is ordinary text.
struct TextLines {
    // Every line, empty ones included; text without a final LF ends with its last line, text
    // ending in LF with an empty one ("a\nb\n" gives "a", "b", "").
    static std::vector<std::string_view> split(std::string_view text);
};

} // namespace vantle
