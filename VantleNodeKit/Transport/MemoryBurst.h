#pragma once

#include <cstddef>

namespace vantle {

// The bytes one holder keeps for a while (a connection's queue of output, say), watched for the end of a
// burst: once they have passed `threshold` and fall back to none, the burst is over, and the holder
// returns the heap's free memory to the system (HeapMemory::returnFree) after freeing what it held. The
// allocator keeps what a burst freed for its own reuse otherwise, and the node's memory stays where the
// burst took it. Not at every drain: returning memory costs time in proportion to the heap, and a holder
// that never held much leaves little behind. No lock of its own: the holder guards it.
class MemoryBurst {
public:
    // The node's holders' threshold: more than a device that keeps up has queued, or than a few uploads or
    // answers in pieces hold at once; what such use leaves behind is not worth the time returning it takes.
    static constexpr std::size_t worthReturning = 4 << 20;

    explicit MemoryBurst(std::size_t threshold = worthReturning) : threshold_(threshold) {}

    void hold(std::size_t bytes);
    // `bytes` held so far are let go; true when that ends a burst.
    [[nodiscard]] bool release(std::size_t bytes);
    std::size_t held() const { return held_; }

private:
    const std::size_t threshold_;
    std::size_t held_ = 0;
    bool bursting_ = false; // held passed the threshold since it last held nothing
};

} // namespace vantle
