#include "VantleNodeKit/CommandLine/CommandDispatcher.h"

int main(int argc, char** argv) {
    return vantle::CommandDispatcher::main(vantle::CommandDispatcher::Arguments(argv + 1, argv + argc));
}
