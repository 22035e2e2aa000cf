#include "Platform/Random.h"

#include "Platform/Base64.h"
#include "Platform/Digest.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace vantle {

std::string Random::bytes(std::size_t count) {
    std::string buffer(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(buffer.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("the system's random source failed");
        }
        filled += static_cast<std::size_t>(got);
    }
    return buffer;
}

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
