/*
 * Shapes bytes from the system's random source into token text, hex secrets and bounded numbers,
 * drawing fresh bytes for each result.
 */
#include "Platform/Random.h"

#include "Platform/Base64.h"
#include "Platform/Digest.h"

namespace vantle {

std::string Random::token() {
    return Base64::encodeURL(bytes(32));
}

std::string Random::secretHex() {
    std::string raw = bytes(32);
    return Digest::hex(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
}

std::uint64_t Random::below(std::uint64_t bound) {
    // Rejecting the top partial range keeps every value equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    // The limit is a multiple of the bound. For 10 it ends in 610, and the six values from there
    // up are drawn again.
    for (;;) {
        std::uint64_t value = 0;
        std::string raw = bytes(sizeof value);
        for (char byte : raw) {
            value = value << 8 | static_cast<std::uint8_t>(byte);
        }
        if (value < limit) {
            return value % bound;
        }
    }
}

} // namespace vantle
