#include "Platform/HeapMemory.h"

#include <malloc.h>

namespace vantle {

// The C runtime allocates for every thread from the one heap it makes at start, so there is no
// heap of a thread's own to prevent.
void HeapMemory::shareOneHeap() {}

// _heapmin is what the runtime offers: it compacts its heap, so that the system can take back the
// pages of large free blocks.
void HeapMemory::returnFree() {
    _heapmin();
}

} // namespace vantle
