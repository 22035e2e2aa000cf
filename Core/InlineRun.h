#pragma once

#include <optional>
#include <string>

namespace vantle {

// A piece of Markdown text drawn with one combination of styles, inside at most one link.
struct InlineRun {
    // Flags that combine; no flag is plain text.
    struct Style {
        int rawValue = 0;

        static const Style bold, italic, code, strikethrough;

        bool contains(Style other) const { return (rawValue & other.rawValue) == other.rawValue; }
        friend Style operator|(Style a, Style b) { return {a.rawValue | b.rawValue}; }
        friend bool operator==(Style, Style) = default;
    };

    std::string text;
    Style style;
    std::optional<std::string> link;

    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

inline constexpr InlineRun::Style InlineRun::Style::bold{1};
inline constexpr InlineRun::Style InlineRun::Style::italic{2};
inline constexpr InlineRun::Style InlineRun::Style::code{4};
inline constexpr InlineRun::Style InlineRun::Style::strikethrough{8};

} // namespace vantle
