#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace vantle::test {

// Tells whether a lock is free now: another thread makes a call that takes it, and gets through at once
// unless the lock is held meanwhile, by the caller's own thread, say, which then waits the bound out. A call
// that did not get through is kept, and ends once the lock is left.
class LockProbe {
public:
    bool free(std::function<void()> take) {
        std::future<void> taken = std::async(std::launch::async, std::move(take));
        if (taken.wait_for(bound) == std::future_status::ready)
            return true;
        std::lock_guard guard(lock_);
        waiting_.push_back(std::move(taken));
        return false;
    }

private:
    // Long enough only to end a wait for a lock held by the caller.
    static constexpr std::chrono::seconds bound{10};

    std::mutex lock_;
    std::vector<std::future<void>> waiting_; // guarded by lock_
};

} // namespace vantle::test
