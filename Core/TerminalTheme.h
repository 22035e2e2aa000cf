#pragma once

#include "Core/CursorShape.h"
#include "Core/RGB.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// How a terminal view looks: colours, fonts, cell height, padding, cursor, and the contrast that the
// view keeps between text colours and the background.
struct TerminalTheme {
    RGB background;
    RGB foreground;
    RGB cursor;
    std::optional<RGB> cursorText{};
    RGB selectionBackground;
    std::optional<RGB> selectionForeground{};
    std::vector<RGB> palette;              // index 0 first
    std::vector<std::string> fontFamilies; // first preferred
    double fontSize;
    double cellHeightScale; // 1 leaves the cell height as it is
    double minimumContrast; // 1 or less: colours are drawn as given
    double paddingX;
    double paddingY;
    CursorShape cursorShape;
    bool cursorBlinks;

    // The colours to draw: text colours raised to the minimum contrast against the background.
    // Palette entry 0 stays, being the colour that text is normally drawn on.
    RGB displayForeground() const;
    std::vector<RGB> displayPalette() const;

    // This theme with the settings of a Ghostty theme or configuration text ("key = value" lines).
    // Unknown keys and values that do not read are ignored.
    TerminalTheme applyingGhostty(std::string_view configuration) const;

    friend bool operator==(const TerminalTheme&, const TerminalTheme&) = default;
};

} // namespace vantle
