#include "Platform/HeapMemory.h"

#include <malloc.h>
#include <mutex>

namespace vantle {

void HeapMemory::shareOneHeap() {
    ::mallopt(M_ARENA_MAX, 1);
}

// One trim at a time in the whole process: where nothing has allocated through glibc yet (a sanitizer's
// allocator stands in for it), the first trim sets glibc's heap up, and a second trim running beside that
// set-up reads it half made.
void HeapMemory::returnFree() {
    static std::mutex trimming;
    std::lock_guard guard(trimming);
    ::malloc_trim(0);
}

} // namespace vantle
