/*
 * Fills a string of the asked length from the system's preferred generator, piece by piece; a
 * failed piece throws, so no partly filled buffer is returned.
 */
#include "Platform/Random.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

namespace vantle {

std::string Random::bytes(std::size_t count) {
    std::string buffer(count, '\0');
    // BCryptGenRandom fills at most a ULONG of bytes at once.
    for (std::size_t filled = 0; filled < count;) {
        // At most 2^30 bytes a call: 2^30 + 5 takes two, the second of 5.
        const auto part = static_cast<ULONG>(std::min<std::size_t>(count - filled, 1u << 30));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer.data() + filled), part,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            throw std::runtime_error("the system's random source failed");
        filled += part;
    }
    return buffer;
}

} // namespace vantle
