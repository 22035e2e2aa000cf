/*
 * Reads and writes colours as hexadecimal text and measures how far two of them differ in
 * brightness. Channels are turned into linear light, weighted into a luminance, and two luminances
 * give the contrast ratio. raisingContrast uses that ratio as the test of a search between the
 * colour and white or black. All of it works on plain values and keeps no state.
 */
#include "Core/RGB.h"

#include "Platform/Hex.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vantle {

namespace {

double linear(std::uint8_t channel) {
    const double s = channel / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

std::uint8_t mixed(std::uint8_t from, std::uint8_t to, double amount) {
    return static_cast<std::uint8_t>(std::round(from + (to - from) * amount));
}

RGB mixed(RGB colour, RGB pole, double amount) {
    return {mixed(colour.red, pole.red, amount), mixed(colour.green, pole.green, amount),
            mixed(colour.blue, pole.blue, amount)};
}

} // namespace

std::optional<RGB> RGB::fromHex(std::string_view text) {
    if (text.starts_with('#'))
        text.remove_prefix(1);
    const auto isHexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // Checked before parsing because from_chars stops quietly at the first bad character and its
    // result is not looked at below.
    if (text.size() != 6 || !std::ranges::all_of(text, isHexDigit))
        return std::nullopt;
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Each cast keeps the low 8 bits: "1a2b3c" gives 0x1a, 0x2b and 0x3c.
    return RGB{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value)};
}

std::string RGB::hex() const {
    std::string text = "#";
    for (std::uint8_t channel : {red, green, blue})
        Hex::append(text, channel, 2);
    return text;
}

double RGB::luminance() const {
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

double RGB::contrast(RGB a, RGB b) {
    const double first = a.luminance(), second = b.luminance();
    // The 0.05 keeps the divisor above zero for black: white on black is 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

RGB RGB::raisingContrast(RGB background, double target) const {
    if (contrast(*this, background) >= target)
        return *this;
    const RGB pole = background.luminance() < 0.5 ? RGB{255, 255, 255} : RGB{0, 0, 0};
    // The smallest mixing amount that reaches the target, by bisection.
    double low = 0, high = 1;
    // Twenty halvings narrow the amount to about a millionth, far finer than one channel step of
    // 1/255.
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        (contrast(mixed(*this, pole, middle), background) >= target ? high : low) = middle;
    }
    // `high` is either an amount that passed the test or still 1, which is the pole; `low` may
    // fall short.
    return mixed(*this, pole, high);
}

} // namespace vantle
