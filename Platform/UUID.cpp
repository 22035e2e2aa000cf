/*
 * Converts between 16 bytes and their hyphenated hexadecimal text, and makes random identifiers by
 * overwriting the version and variant bits of 16 random bytes.
 */
#include "Platform/UUID.h"

#include "Platform/Hex.h"
#include "Platform/Random.h"

#include <cstring>

namespace vantle {
namespace {

constexpr bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        int digit = Hex::value(text[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        // Two digits fill one byte, high half first: "a7" ORs in 0xa0 and then 0x07, giving 0xa7.
        // This relies on the bytes starting at zero.
        bytes[nibble / 2] |= static_cast<std::uint8_t>(nibble % 2 == 0 ? digit << 4 : digit);
        ++nibble;
    }
    return UUID(bytes);
}

UUID UUID::random() {
    std::string raw = Random::bytes(16);
    Bytes bytes{};
    std::memcpy(bytes.data(), raw.data(), bytes.size());
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant
    return UUID(bytes);
}

std::string UUID::render(bool upperCase) const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Bytes 4, 6, 8 and 10 start the later groups, so the hyphens land at text positions 8,
        // 13, 18 and 23, where parse requires them.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        Hex::append(text, value[i], 2, upperCase ? Hex::Letters::upper : Hex::Letters::lower);
    }
    return text;
}

} // namespace vantle
