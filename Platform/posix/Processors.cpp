/*
 * Counts the processors the calling thread may run on, so one pinned to 2 of 8 gets 2.
 */
#include "Platform/Processors.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace vantle {

std::size_t Processors::available() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    }
    // The library may report 0 when it cannot tell.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace vantle
