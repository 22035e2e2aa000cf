#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// One line of a diff hunk.
struct DiffLine {
    enum class Kind { context, added, removed };

    Kind kind = Kind::context;
    // The line's text, without its marker and without its line break.
    std::string text;

    // One line of a unified diff body: " " context, "+" added, "-" removed, each followed by the
    // text. Any other first character (a "\" note, a header) or an empty line is no line.
    static std::optional<DiffLine> fromUnifiedLine(std::string_view line);

    friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

} // namespace vantle
