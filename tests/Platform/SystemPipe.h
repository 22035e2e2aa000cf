#pragma once

#include "Platform/FileDescriptor.h"

namespace vantle::test {

// Both ends of a new pipe of the system's own (each system's body in its folder), for the tests of what
// another program pipes in.
struct SystemPipe {
    FileDescriptor reading;
    FileDescriptor writing;

    static SystemPipe open();
};

} // namespace vantle::test
