#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

namespace vantle {

// The bytes one holder keeps for a while (a connection's queue of output, say), watched for the end of a
// burst: once they have passed `threshold`, the holder's burst is under way until they fall back to none.
// The allocator keeps what a burst freed for its own reuse, and the node's memory would stay where the
// burst took it: so once the last burst under way in the heap is over, the heap's free memory goes back to
// the system (Heap). Once for all the holders whose bursts overlap, at the end of the last of them, not once
// each: returning memory costs time in proportion to the heap, and a return while another burst still holds
// its memory leaves that memory to a return of its own. Not at every drain either: a holder that never held
// much leaves little behind. No lock of its own: the holder guards it.
class MemoryBurst {
public:
    // The heap that the holders' bursts share: how many bursts are under way in it, and what gives its free
    // memory back to the system once the last of them is over.
    class Heap {
    public:
        using Return = std::function<void()>;

        explicit Heap(Return returnFree) : returnFree_(std::move(returnFree)) {}
        Heap(const Heap&) = delete;
        Heap& operator=(const Heap&) = delete;

        // The heap of the process, whose free memory HeapMemory::returnFree gives back.
        static Heap& process();
        // What gives the memory back from now on, in place of what did before (a test's counting stand-in).
        void returnWith(Return returnFree);

    private:
        friend class MemoryBurst;
        void burstBegan();
        // True when the burst that ended was the last under way.
        bool burstEnded();
        void returnFree();

        std::atomic<std::size_t> bursts_{0};
        std::mutex lock_;
        Return returnFree_; // guarded by lock_
    };

    // The node's holders' threshold: more than a device that keeps up has queued, or than a few uploads or
    // answers in pieces hold at once; what such use leaves behind is not worth the time returning it takes.
    static constexpr std::size_t worthReturning = 4 << 20;

    explicit MemoryBurst(std::size_t threshold = worthReturning, Heap& heap = Heap::process())
        : threshold_(threshold), heap_(heap) {}

    void hold(std::size_t bytes);
    // `bytes` held so far are let go, and freed already: every holder frees what it lets go of first, so
    // that the end of the last burst finds all of them freed. True when this ended the heap's last burst
    // under way: the caller then calls returnFree once it has left its locks, which other threads need
    // and which would wait for the return.
    [[nodiscard]] bool release(std::size_t bytes);
    // Lets `bytes` go under `lock`, which guards this holder, and gives the heap's free memory back after
    // leaving the lock when that ended the heap's last burst.
    void release(std::size_t bytes, std::mutex& lock);
    // Gives the heap's free memory back to the system.
    void returnFree() const;
    std::size_t held() const { return held_; }

private:
    const std::size_t threshold_;
    Heap& heap_;
    std::size_t held_ = 0;
    bool bursting_ = false; // held passed the threshold since it last held nothing
};

} // namespace vantle
