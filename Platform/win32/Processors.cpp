/*
 * Counts the processors this process may run on, one per set bit of its affinity mask: 0b1011
 * gives 3.
 */
#include "Platform/Processors.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <windows.h>

namespace vantle {

std::size_t Processors::available() {
    DWORD_PTR allowed = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system) && allowed != 0) {
        return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(allowed)));
    }
    // The library may answer 0 for unknown; callers still get at least 1.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace vantle
