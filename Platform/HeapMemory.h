#pragma once

#include <cstddef>

namespace vantle {

// The C library's heap, where the node's own use of memory needs it to behave otherwise than by default.
struct HeapMemory {
    // Blocks of `bytes` or more get a mapping of their own, returned to the system as soon as they are
    // freed, by whichever thread. By default the heap raises that threshold to the size of each large
    // block freed, so that the next ones of that size are carved from the heap of the thread that asks,
    // and a thread's heap keeps what it freed at its top: a burst of large blocks on many threads then
    // stays resident after they are all freed.
    static void mapBlocksApartFrom(std::size_t bytes);
    // Returns the heap's free memory to the system, as far as it can.
    static void returnFree();
};

} // namespace vantle
