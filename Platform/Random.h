#pragma once

#include <cstdint>
#include <string>

namespace vantle {

// Unpredictable values from the system's random source (getrandom on Linux, BCryptGenRandom on Windows).
struct Random {
    static std::string bytes(std::size_t count);
    // 32 random bytes in URL-safe base64 without padding: device and hook tokens.
    static std::string token();
    // 32 random bytes as 64 lower-case hex digits: admin and mesh secrets.
    static std::string secretHex();
    // A uniform value in [0, bound), bound > 0.
    static std::uint64_t below(std::uint64_t bound);
};

} // namespace vantle
