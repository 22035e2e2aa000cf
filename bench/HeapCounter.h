// Counts every allocation of a benchmark program, so that a benchmark can report the heap it used.
// It replaces the global operator new and delete, so exactly one source file of a program includes it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace vantle::bench {

struct HeapCounter {
    // Bytes in use now, the highest count since the last reset, and bytes handed out in all.
    static inline std::atomic<std::size_t> inUse{0};
    static inline std::atomic<std::size_t> peak{0};
    static inline std::atomic<std::size_t> allocated{0};

    // Starts a measurement: the peak from here on, counted above what is in use now.
    static std::size_t resetPeak() {
        const std::size_t now = inUse;
        peak = now;
        return now;
    }
};

inline void* counted(void* block) {
    if (!block)
        throw std::bad_alloc();
    const std::size_t size = malloc_usable_size(block);
    HeapCounter::allocated += size;
    const std::size_t now = HeapCounter::inUse += size;
    for (std::size_t peak = HeapCounter::peak;
         now > peak && !HeapCounter::peak.compare_exchange_weak(peak, now);)
        ;
    return block;
}

// Kept out of line: inlined into operator delete, g++ takes the free for a mismatched release.
[[gnu::noinline]] inline void uncounted(void* block) {
    if (block)
        HeapCounter::inUse -= malloc_usable_size(block);
    std::free(block);
}

} // namespace vantle::bench

void* operator new(std::size_t size) {
    return vantle::bench::counted(std::malloc(size));
}
void* operator new[](std::size_t size) {
    return vantle::bench::counted(std::malloc(size));
}
void operator delete(void* block) noexcept {
    vantle::bench::uncounted(block);
}
void operator delete[](void* block) noexcept {
    vantle::bench::uncounted(block);
}
void operator delete(void* block, std::size_t) noexcept {
    vantle::bench::uncounted(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    vantle::bench::uncounted(block);
}
