/*
 * Checks colour arithmetic, the contrast rule for displayed colours, and how Ghostty configuration
 * text changes a terminal theme. Colours are parsed from hex and compared by luminance; a theme
 * uses that contrast to adjust its foreground and palette when asked for display colours, leaving
 * the stored ones as they are. Configuration cases each start from a fresh sample theme and state
 * just the change they expect, so a setting that leaks into another field fails the comparison.
 */
#include "Core/TerminalTheme.h"

#include <gtest/gtest.h>

namespace vantle::TerminalThemeTests {

namespace {

const RGB black{0, 0, 0}, white{255, 255, 255};

// Gives a theme in which a minimum contrast of 1 alters nothing, since no pair of colours has a
// lower ratio. Palette entry 0 equals the background on purpose, for the exception tested below.
TerminalTheme sampleTheme() {
    std::vector<RGB> palette(16, RGB{0x80, 0x80, 0x80});
    palette[0] = black;
    return {.background = black,
            .foreground = {0xcd, 0xd6, 0xf4},
            .cursor = white,
            .selectionBackground = {0x58, 0x5b, 0x70},
            .palette = palette,
            .fontFamilies = {"Menlo"},
            .fontSize = 13,
            .cellHeightScale = 1,
            .minimumContrast = 1,
            .paddingX = 2,
            .paddingY = 2,
            .cursorShape = CursorShape::bar,
            .cursorBlinks = true};
}

} // namespace

TEST(RGB, HexTextBothWays) {
    // Six hex digits with at most one leading "#" are accepted in either case; short forms, signs
    // and spaces are refused. Output is lower case with the "#", so "1e1e2e" does not come back
    // exactly as it was written.
    const std::vector<std::pair<std::string, std::optional<RGB>>> cases{
        {"#1E1E2E", RGB{30, 30, 46}}, {"1e1e2e", RGB{30, 30, 46}}, {"#FFffFF", white},
        {"#fff", std::nullopt},       {"#1e1e2e0", std::nullopt},  {"#1e1e2g", std::nullopt},
        {"##1e1e2e", std::nullopt},   {"+1e1e2e", std::nullopt},   {" 1e1e2e", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, colour] : cases)
        EXPECT_EQ(RGB::fromHex(text), colour) << text;
    EXPECT_EQ((RGB{30, 30, 46}).hex(), "#1e1e2e");
    EXPECT_EQ(white.hex(), "#ffffff");
}

TEST(RGB, LuminanceAndContrast) {
    EXPECT_EQ(black.luminance(), 0);
    EXPECT_DOUBLE_EQ(white.luminance(), 1);
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, the largest there is. The order of the arguments
    // does not matter, and equal colours give 1.
    EXPECT_DOUBLE_EQ(RGB::contrast(black, white), 21);
    EXPECT_DOUBLE_EQ(RGB::contrast(white, black), 21);
    EXPECT_DOUBLE_EQ(RGB::contrast(RGB{30, 30, 46}, RGB{30, 30, 46}), 1);
}

TEST(RGB, RaisingContrastMixesTowardsThePoleJustEnough) {
    const RGB grey{0x80, 0x80, 0x80};
    // This grey has a ratio of about 5.3 against black, already above 4.5, so it must come back
    // unchanged.
    EXPECT_EQ(grey.raisingContrast(black, 4.5), grey);

    const RGB darkGrey{0x30, 0x30, 0x30};
    const RGB raised = darkGrey.raisingContrast(black, 4.5);
    EXPECT_GE(RGB::contrast(raised, black), 4.5);
    EXPECT_GT(raised.red, darkGrey.red);
    // One step darker in each channel must miss the target, which proves that the mix stopped at
    // the first sufficient shade. The casts are needed because the subtraction yields int, which
    // braces would not narrow to a byte.
    EXPECT_LT(RGB::contrast(RGB{static_cast<std::uint8_t>(raised.red - 1),
                                static_cast<std::uint8_t>(raised.green - 1),
                                static_cast<std::uint8_t>(raised.blue - 1)},
                            black),
              4.5);

    // No colour reaches 22 against black, so the result is the pole itself instead of a failure.
    EXPECT_EQ(darkGrey.raisingContrast(black, 22), white);
    EXPECT_LT(RGB(0xe0, 0xe0, 0xe0).raisingContrast(white, 4.5).red, 0xe0); // towards black on white
}

TEST(TerminalTheme, DisplayColoursKeepTheMinimumContrast) {
    TerminalTheme theme = sampleTheme();
    // This entry is nearly invisible on black, yet with the sample's minimum of 1 it is displayed
    // as stored.
    theme.palette[3] = RGB{0x10, 0x10, 0x10};
    EXPECT_EQ(theme.displayForeground(), theme.foreground);
    EXPECT_EQ(theme.displayPalette(), theme.palette);

    theme.minimumContrast = 3;
    const auto palette = theme.displayPalette();
    EXPECT_EQ(palette[0], black); // the same as the background, and left alone
    EXPECT_GE(RGB::contrast(palette[3], black), 3);
    // The 0x80 grey already exceeds 3 against black, so raising the minimum leaves it alone, as it
    // does the light foreground.
    EXPECT_EQ(palette[1], theme.palette[1]);
    EXPECT_EQ(theme.displayForeground(), theme.foreground);
    theme.foreground = RGB{0x20, 0x20, 0x20};
    EXPECT_GE(RGB::contrast(theme.displayForeground(), black), 3);
}

TEST(TerminalTheme, AppliesGhosttySettings) {
    // Pairs configuration text with the edit that turns the sample theme into the expected one; an
    // empty edit means that the text must be ignored.
    struct Case {
        std::string configuration;
        std::function<void(TerminalTheme&)> expectedChange;
    };
    const std::vector<Case> cases{
        {"background = #102030\n# foreground = #000000\nno equals sign\r\nforeground = \"#ffffff\"",
         [](TerminalTheme& t) {
             // The commented-out line and the line without an equals sign are skipped, CR LF ends
             // a line, and the quotes around the value are removed.
             t.background = {0x10, 0x20, 0x30};
             t.foreground = white;
         }},
        {"cursor-color=#010203\u2028cursor-text = 040506\rselection-background= #070809\n"
         "selection-foreground =#0a0b0c\n\n   \t",
         [](TerminalTheme& t) {
             // U+2028 and a lone CR end lines too, and the "#" before a colour is optional.
             t.cursor = {1, 2, 3};
             t.cursorText = RGB{4, 5, 6};
             t.selectionBackground = {7, 8, 9};
             t.selectionForeground = RGB{10, 11, 12};
         }},
        {"background = red\nforeground = #12345\nunknown-key = #ffffff", [](TerminalTheme&) {}},
        {"palette = 3=#ff0000",
         [](TerminalTheme& t) {
             // The value is itself a pair, index then colour, so it is split once more at its own
             // equals sign.
             t.palette[3] = {255, 0, 0};
         }},
        {"palette = 15=#ff0000\npalette = 16=#ff0000\npalette = 300=#ff0000\npalette = -1=#ff0000\n"
         "palette = 3 = #ff0000\npalette = 3=red\npalette = =#ff0000\npalette = 3=\npalette = 3",
         [](TerminalTheme& t) {
             // Index 15 is the last one accepted; 16, 300 and -1 are ignored. So are an index with
             // spaces before the inner equals sign, a missing index and a missing colour.
             t.palette[15] = {255, 0, 0};
         }},
        {"font-family = JetBrains Mono\nfont-family = \"D2Coding\"",
         [](TerminalTheme& t) {
             // The first family replaces the sample's "Menlo" and later ones are appended. An
             // empty value clears the list, as the next two cases show.
             t.fontFamilies = {"JetBrains Mono", "D2Coding"};
         }},
        {"font-family = \nfont-family = Fira Code", [](TerminalTheme& t) { t.fontFamilies = {"Fira Code"}; }},
        {"font-family = A\nfont-family =\"\"", [](TerminalTheme& t) { t.fontFamilies = {}; }},
        {"font-size = 15.5\nfont-size = big", [](TerminalTheme& t) { t.fontSize = 15.5; }},
        {"adjust-cell-height = 20%", [](TerminalTheme& t) { t.cellHeightScale = 1.2; }},
        {"adjust-cell-height = 2\nadjust-cell-height = x%", [](TerminalTheme&) {}},
        {"minimum-contrast = 1.1", [](TerminalTheme& t) { t.minimumContrast = 1.1; }},
        {"minimum-contrast = nan\nfont-size = inf\nfont-size = 1e999", [](TerminalTheme&) {}},
        {"window-padding-x = 4,8\nwindow-padding-y = ,, 6 ,2",
         [](TerminalTheme& t) {
             // The first non-empty part of the list counts: "4,8" gives 4 and ",, 6 ,2" gives 6.
             // If that part is no number the setting is ignored, so "a,2" does not fall back to 2.
             t.paddingX = 4;
             t.paddingY = 6;
         }},
        {"window-padding-x = ,\nwindow-padding-y = a,2", [](TerminalTheme&) {}},
        {"cursor-style = block_hollow", [](TerminalTheme& t) { t.cursorShape = CursorShape::block; }},
        {"cursor-style = underline\ncursor-style = beam",
         [](TerminalTheme& t) { t.cursorShape = CursorShape::underline; }},
        {"cursor-style-blink = false\ncursor-style-blink = yes",
         [](TerminalTheme& t) { t.cursorBlinks = false; }},
        {"background = #000001\nbackground = #000002",
         [](TerminalTheme& t) {
             // A later valid setting overrides an earlier one, whereas a later invalid one, such
             // as "font-size = big" above, leaves the earlier value standing.
             t.background = {0, 0, 2};
         }},
    };
    for (const auto& c : cases) {
        // The expectation is built on its own copy of the sample, so the cases cannot affect one
        // another.
        TerminalTheme expected = sampleTheme();
        c.expectedChange(expected);
        EXPECT_EQ(sampleTheme().applyingGhostty(c.configuration), expected) << c.configuration;
    }
}

TEST(CursorShape, TextValuesInOrder) {
    std::vector<std::string_view> names;
    for (CursorShape shape : CursorShape::allCases())
        names.push_back(shape.rawValue());
    EXPECT_EQ(names, std::vector<std::string_view>({"block", "bar", "underline"}));
    EXPECT_EQ(CursorShape::fromRawValue("bar"), CursorShape::bar);
    // The configuration reader maps "block_hollow" to the block shape itself, as tested above; the
    // raw values do not include it.
    EXPECT_EQ(CursorShape::fromRawValue("block_hollow"), std::nullopt);
}

} // namespace vantle::TerminalThemeTests
