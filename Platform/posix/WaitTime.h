#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace vantle {

// The whole milliseconds left until the deadline, as poll and epoll_wait take them: rounded up, so
// that a wait never ends early, and never negative, which would wait without a limit.
inline int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

} // namespace vantle
