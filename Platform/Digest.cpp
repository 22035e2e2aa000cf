/*
 * Renders raw digests as text: both digest functions pass their fixed-size byte array through one
 * shared routine at two digits a byte, so 32 bytes become 64 characters.
 */
#include "Platform/Digest.h"

#include "Platform/Hex.h"

namespace vantle {

std::string Digest::sha256Hex(std::string_view bytes) {
    auto digest = sha256(bytes);
    return hex(digest.data(), digest.size());
}

std::string Digest::sha1Hex(std::string_view bytes) {
    auto digest = sha1(bytes);
    return hex(digest.data(), digest.size());
}

std::string Digest::hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        Hex::append(text, bytes[i], 2);
    return text;
}

} // namespace vantle
