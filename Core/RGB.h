#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// A colour of a terminal theme, with the contrast measures of WCAG 2.
struct RGB {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // Six hexadecimal digits in either case, after an optional "#".
    static std::optional<RGB> fromHex(std::string_view text);
    // "#" and six lower-case hexadecimal digits.
    std::string hex() const;

    // Relative luminance, 0 for black to 1 for white.
    double luminance() const;
    // The contrast ratio of two colours, 1 (equal luminance) to 21 (black and white).
    static double contrast(RGB a, RGB b);
    // This colour, or the nearest mix of it towards white (on a dark background) or black (on a light
    // one) that reaches `target` against `background`; the pole itself when nothing does.
    RGB raisingContrast(RGB background, double target) const;

    friend bool operator==(RGB, RGB) = default;
};

} // namespace vantle
