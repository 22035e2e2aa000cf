#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"

#include <expected>

namespace vantle {

// A job object that holds a child and everything it starts, and ends them all when its last handle
// is closed: the process tree's group on Windows.
struct ProcessJob {
    // Whether a process of the job may start a child outside it (a windowless start of the node from
    // a terminal, say).
    enum class Breakaway { refused, allowed };

    static std::expected<FileDescriptor, SystemError> killOnClose(Breakaway breakaway);
};

} // namespace vantle
