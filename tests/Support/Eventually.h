#pragma once

#include <chrono>
#include <thread>

namespace vantle::test {

// How long a test waits for something other threads or processes bring about. Generous, so that a busy
// machine is never a failure: it only ends a test that hangs.
inline constexpr std::chrono::seconds eventualLimit{30};

// Checks `condition` until it holds, running `between` (a fake executor's jobs, say) before each check and
// sleeping a little after each miss; false once `eventualLimit` has passed without it holding.
template <class Condition, class Between>
bool eventually(Condition condition, Between between) {
    const auto deadline = std::chrono::steady_clock::now() + eventualLimit;
    for (;;) {
        between();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

template <class Condition>
bool eventually(Condition condition) {
    return eventually(std::move(condition), [] {});
}

} // namespace vantle::test
