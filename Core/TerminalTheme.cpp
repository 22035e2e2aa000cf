/*
 * Lays the settings of a configuration text over a copy of a theme, and derives the colours to
 * draw from the theme's minimum contrast. Each line is trimmed, split into key and value and
 * handed to a settings object that writes straight into the copy. Font families are the exception:
 * they gather in a list of their own and reach the theme only in a closing step after the last
 * line. A value that does not read leaves the field as it was.
 */
#include "Core/TerminalTheme.h"

#include "Platform/Unicode.h"

#include <charconv>
#include <cmath>

namespace vantle {

namespace {

std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone has to end here, since substr would throw for a start of npos.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view withoutQuotes(std::string_view value) {
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.starts_with('"') && value.ends_with('"'))
        return value.substr(1, value.size() - 2);
    return value;
}

// The whole text as a finite decimal number; a sign of "+" is allowed.
std::optional<double> decimalNumber(std::string_view text) {
    // from_chars takes no leading "+", so it is removed here. "+-1" keeps its sign and is refused
    // as a whole.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-')
        text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end test refuses trailing text such as "12px"; the finite test refuses "inf" and "nan",
    // which from_chars reads as numbers.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<int> decimalInteger(std::string_view text) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// The first of comma-separated numbers ("4,8" gives 4).
std::optional<double> firstNumber(std::string_view value) {
    // Leading commas are skipped, so ",4" also gives 4.
    while (value.starts_with(','))
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    return decimalNumber(trimmedOfSpacesAndTabs(value.substr(0, value.find(','))));
}

template <typename T>
void setIfRead(T& field, const std::optional<T>& read) {
    if (read)
        field = *read;
}

// For fields that are optional themselves. Exactly one of the two overloads fits a given field,
// because T must come out the same from both arguments.
template <typename T>
void setIfRead(std::optional<T>& field, const std::optional<T>& read) {
    if (read)
        field = read;
}

// One configuration, applied line by line; font families collect over the lines.
class GhosttySettings {
public:
    explicit GhosttySettings(TerminalTheme& theme) : theme(theme) {}

    void apply(std::string_view key, std::string_view value) {
        if (key == "background")
            setIfRead(theme.background, RGB::fromHex(value));
        else if (key == "foreground")
            setIfRead(theme.foreground, RGB::fromHex(value));
        else if (key == "cursor-color")
            setIfRead(theme.cursor, RGB::fromHex(value));
        else if (key == "cursor-text")
            setIfRead(theme.cursorText, RGB::fromHex(value));
        else if (key == "selection-background")
            setIfRead(theme.selectionBackground, RGB::fromHex(value));
        else if (key == "selection-foreground")
            setIfRead(theme.selectionForeground, RGB::fromHex(value));
        else if (key == "palette")
            applyPaletteEntry(value);
        else if (key == "font-family")
            addFontFamily(value);
        else if (key == "font-size")
            setIfRead(theme.fontSize, decimalNumber(value));
        else if (key == "adjust-cell-height")
            applyCellHeight(value);
        else if (key == "minimum-contrast")
            setIfRead(theme.minimumContrast, decimalNumber(value));
        else if (key == "window-padding-x")
            setIfRead(theme.paddingX, firstNumber(value));
        else if (key == "window-padding-y")
            setIfRead(theme.paddingY, firstNumber(value));
        else if (key == "cursor-style")
            setIfRead(theme.cursorShape, value == "block_hollow"
                                             ? std::optional<CursorShape>(CursorShape::block)
                                             : CursorShape::fromRawValue(value));
        else if (key == "cursor-style-blink" && (value == "true" || value == "false"))
            theme.cursorBlinks = value == "true";
    }

    // Call once, after the last line. Without a font-family line the theme keeps its own list; if
    // the last such line was empty, the list becomes empty.
    void finish() {
        if (fontFamilies)
            theme.fontFamilies = std::move(*fontFamilies);
    }

private:
    // "3=#ff0000" sets entry 3 of the palette, which never grows.
    void applyPaletteEntry(std::string_view value) {
        const auto separator = value.find('=');
        if (separator == std::string_view::npos || separator == 0 || separator + 1 == value.size())
            return;
        const auto index = decimalInteger(value.substr(0, separator));
        const auto colour = RGB::fromHex(value.substr(separator + 1));
        // The sign is tested before the cast, which would turn a negative index into a huge one.
        // An index past the end is ignored.
        if (index && colour && *index >= 0 && static_cast<std::size_t>(*index) < theme.palette.size())
            theme.palette[static_cast<std::size_t>(*index)] = *colour;
    }

    // The lines of one text make the list; an empty value clears what they gave so far.
    void addFontFamily(std::string_view value) {
        // emplace() starts an empty list, also in place of an existing one: the values A, empty, B
        // leave only B.
        if (!fontFamilies || value.empty())
            fontFamilies.emplace();
        if (!value.empty())
            fontFamilies->emplace_back(value);
    }

    // Only a percentage counts: "20%" makes cells 1.2 times as high.
    void applyCellHeight(std::string_view value) {
        if (!value.ends_with('%'))
            return;
        // The percentage is a change, not a total, so "-10%" gives a scale of 0.9.
        if (const auto percent = decimalNumber(value.substr(0, value.size() - 1)))
            theme.cellHeightScale = 1 + *percent / 100;
    }

    // Refers to the caller's theme, which must outlive this object.
    TerminalTheme& theme;
    std::optional<std::vector<std::string>> fontFamilies;
};

} // namespace

RGB TerminalTheme::displayForeground() const {
    return minimumContrast > 1 ? foreground.raisingContrast(background, minimumContrast) : foreground;
}

std::vector<RGB> TerminalTheme::displayPalette() const {
    std::vector<RGB> colours = palette;
    // Starts at 1 to leave entry 0 alone; an empty palette passes through unchanged.
    if (minimumContrast > 1)
        for (std::size_t index = 1; index < colours.size(); ++index)
            colours[index] = colours[index].raisingContrast(background, minimumContrast);
    return colours;
}

TerminalTheme TerminalTheme::applyingGhostty(std::string_view configuration) const {
    TerminalTheme theme = *this;
    GhosttySettings settings(theme);
    for (std::string_view line : Unicode::splitLines(configuration)) {
        line = trimmedOfSpacesAndTabs(line);
        const auto equals = line.find('=');
        // Only a "#" at the start makes a comment, since colour values contain one too.
        if (line.starts_with('#') || equals == std::string_view::npos)
            continue;
        // Splitting at the first "=" leaves later ones in the value: "palette = 3=#ff0000" gives
        // the key "palette" and the value "3=#ff0000". Blanks go before the quotes do, so that
        // those inside the quotes survive.
        settings.apply(trimmedOfSpacesAndTabs(line.substr(0, equals)),
                       withoutQuotes(trimmedOfSpacesAndTabs(line.substr(equals + 1))));
    }
    settings.finish();
    return theme;
}

} // namespace vantle
