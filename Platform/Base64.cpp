/*
 * Converts between bytes and base64 text, three bytes to four digits of six bits. Both encoders
 * share one loop and differ only in alphabet and padding. Decoding looks digits up in a table
 * built at compile time and accepts only text that encoding the result would give back.
 */
#include "Platform/Base64.h"

#include <array>
#include <cstdint>

namespace vantle {
namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encodeWith(std::string_view bytes, const char* alphabet, bool pad) {
    std::string text;
    // Rounds up to whole groups: 4 bytes reserve 8 characters, exact with padding and enough
    // without.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The unsigned casts keep a byte of 0x80 or more from spreading its sign over the rest of
        // the group.
        std::uint32_t group =
            std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += alphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" (0x4D) alone gives digits 19 and 16, so "TQ==", or
        // "TQ" without padding.
        std::uint32_t group = std::uint8_t(bytes[i]) << 16;
        if (rest == 2) {
            group |= std::uint8_t(bytes[i + 1]) << 8;
        }
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        if (rest == 2) {
            text += alphabet[group >> 6 & 63];
        }
        if (pad) {
            text.append(3 - rest, '=');
        }
    }
    return text;
}

constexpr std::array<std::int8_t, 256> decodingTable() {
    std::array<std::int8_t, 256> table{};
    // -1 marks bytes outside the alphabet, "=" among them, so padding in a wrong place fails the
    // lookup.
    table.fill(-1);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<std::uint8_t>(standardAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

} // namespace

std::string Base64::encode(std::string_view bytes) {
    return encodeWith(bytes, standardAlphabet, true);
}

std::string Base64::encodeURL(std::string_view bytes) {
    return encodeWith(bytes, urlAlphabet, false);
}

std::optional<std::string> Base64::decode(std::string_view text) {
    static constexpr auto table = decodingTable();
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // The text holds at least four characters here, so the one before the last exists.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            std::int8_t value = j < digits ? table[static_cast<std::uint8_t>(text[i + j])] : 0;
            if (value < 0) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Bits below the last full byte must be zero in canonical text.
        if ((digits == 2 && (group & 0xffff) != 0) || (digits == 3 && (group & 0xff) != 0)) {
            // "TQ==" passes, while "TR==" would give the same byte but leaves 0x1000 in the low
            // bits and is refused.
            return std::nullopt;
        }
        bytes += static_cast<char>(group >> 16);
        if (digits > 2) {
            bytes += static_cast<char>(group >> 8 & 0xff);
        }
        if (digits > 3) {
            bytes += static_cast<char>(group & 0xff);
        }
    }
    return bytes;
}

} // namespace vantle
