#include "Platform/HeapMemory.h"
#include "Platform/ProgramArguments.h"
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"

int main(int argc, char** argv) {
    // Before any thread starts: what a burst of uploads took can then all be given back once it is over.
    vantle::HeapMemory::shareOneHeap();
    return vantle::CommandDispatcher::main(vantle::ProgramArguments::of(argc, argv));
}
