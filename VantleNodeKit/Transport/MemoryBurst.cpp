/*
 * Counts the bytes a holder keeps and, through a counter shared by the holders of one heap, finds
 * the moment when the last overlapping burst ends and free memory is to be returned.
 */
#include "VantleNodeKit/Transport/MemoryBurst.h"

#include "Platform/HeapMemory.h"

#include <utility>

namespace vantle {

MemoryBurst::Heap& MemoryBurst::Heap::process() {
    static Heap heap(HeapMemory::returnFree);
    return heap;
}

void MemoryBurst::Heap::returnWith(Return returnFree) {
    std::lock_guard guard(lock_);
    returnFree_ = std::move(returnFree);
}

void MemoryBurst::Heap::burstBegan() {
    ++bursts_;
}

bool MemoryBurst::Heap::burstEnded() {
    return --bursts_ == 0;
}

void MemoryBurst::Heap::returnFree() {
    Return returning;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock but called after it, so a slow return does not block returnWith.
        returning = returnFree_;
    }
    returning();
}

void MemoryBurst::hold(std::size_t bytes) {
    held_ += bytes;
    if (held_ > threshold_ && !std::exchange(bursting_, true)) {
        heap_.burstBegan();
    }
}

bool MemoryBurst::release(std::size_t bytes) {
    held_ -= bytes;
    // The order matters: a holder that never passed its threshold stops at the exchange and leaves
    // the shared count alone.
    return held_ == 0 && std::exchange(bursting_, false) && heap_.burstEnded();
}

void MemoryBurst::release(std::size_t bytes, std::mutex& lock) {
    bool lastBurstOver = false;
    {
        std::lock_guard guard(lock);
        lastBurstOver = release(bytes);
    }
    if (lastBurstOver) {
        returnFree();
    }
}

void MemoryBurst::returnFree() const {
    heap_.returnFree();
}

} // namespace vantle
