#include "Platform/Digest.h"

#include <openssl/sha.h>

namespace vantle {

std::array<std::uint8_t, 32> Digest::sha256(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::array<std::uint8_t, 20> Digest::sha1(std::string_view bytes) {
    std::array<std::uint8_t, 20> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string Digest::sha256Hex(std::string_view bytes) {
    auto digest = sha256(bytes);
    return hex(digest.data(), digest.size());
}

std::string Digest::sha1Hex(std::string_view bytes) {
    auto digest = sha1(bytes);
    return hex(digest.data(), digest.size());
}

std::string Digest::hex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace vantle
