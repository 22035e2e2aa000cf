#pragma once

#include "Platform/HeapMemory.h"
#include "Support/Eventually.h"
#include "VantleNodeKit/Transport/MemoryBurst.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vantle::test {

// Stands in for the return of the heap's free memory to the system while a test runs (the process's
// MemoryBurst::Heap): counts the returns and, at each, runs `look` first, which checks what a return must
// find (the bytes of the burst freed, no lock held).
class ReturnsWatched {
public:
    explicit ReturnsWatched(std::function<void()> look) : seen_(std::make_shared<Seen>()) {
        MemoryBurst::Heap::process().returnWith([seen = seen_, look = std::move(look)] {
            look();
            std::lock_guard guard(seen->lock);
            ++seen->returns;
            seen->changed.notify_all();
        });
    }
    ~ReturnsWatched() { MemoryBurst::Heap::process().returnWith(HeapMemory::returnFree); }
    ReturnsWatched(const ReturnsWatched&) = delete;
    ReturnsWatched& operator=(const ReturnsWatched&) = delete;

    // Whether `count` returns have come, waiting for them until eventualLimit has passed.
    bool await(int count) const {
        std::unique_lock guard(seen_->lock);
        return seen_->changed.wait_for(guard, eventualLimit, [&] { return seen_->returns >= count; });
    }
    int returned() const {
        std::lock_guard guard(seen_->lock);
        return seen_->returns;
    }

private:
    struct Seen {
        std::mutex lock;
        std::condition_variable changed;
        int returns = 0; // guarded by lock
    };

    const std::shared_ptr<Seen> seen_;
};

} // namespace vantle::test
