#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantle {

// Something that happens once (a loop ended, a stream drained, a stop finished), and threads that wait
// for it, with or without a limit; once it has happened every wait ends at once. On a lock and a
// condition variable rather than a standard semaphore: the Windows toolchain's library (GCC 12's, which
// waits on a pool of condition variables there) now and then leaves a waiter asleep after the release.
class OnceEvent {
public:
    void happen() {
        {
            std::lock_guard guard(lock_);
            happened_ = true;
        }
        changed_.notify_all();
    }

    void wait() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return happened_; });
    }

    // Whether it happened within the limit.
    bool waitFor(std::chrono::steady_clock::duration limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [this] { return happened_; });
    }

private:
    std::mutex lock_; // guards happened_
    std::condition_variable changed_;
    bool happened_ = false;
};

} // namespace vantle
