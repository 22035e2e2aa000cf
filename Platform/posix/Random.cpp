/*
 * Returns the requested number of random bytes from the kernel, or throws when the source fails.
 */
#include "Platform/Random.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace vantle {

std::string Random::bytes(std::size_t count) {
    std::string buffer(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // One call may deliver fewer bytes than asked, so each goes on after those already filled.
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

} // namespace vantle
