#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantle {

// Message digests, from the system's cryptography (OpenSSL's libcrypto on Linux, CNG on Windows). Hex
// renderings are lower case.
struct Digest {
    static std::array<std::uint8_t, 32> sha256(std::string_view bytes);
    static std::array<std::uint8_t, 20> sha1(std::string_view bytes);
    static std::string sha256Hex(std::string_view bytes);
    static std::string sha1Hex(std::string_view bytes);
    static std::string hex(const std::uint8_t* bytes, std::size_t count);
};

} // namespace vantle
