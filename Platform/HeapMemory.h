#pragma once

namespace vantle {

// The C library's heap, where the node's own use of memory needs it to behave otherwise than by default.
struct HeapMemory {
    // Makes every thread started from now on allocate from the one heap the process starts with. By
    // default a thread that finds that heap busy gets a heap of its own, and memory freed at the top
    // of such a heap stays resident for its next use, out of reach of returnFree: a burst of large
    // request bodies read on many connection threads then stays resident after they are all freed.
    // Called before the process starts any thread.
    static void shareOneHeap();
    // Returns the heap's free memory to the system, as far as it can.
    static void returnFree();
};

} // namespace vantle
