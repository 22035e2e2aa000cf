#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"

#include <expected>

namespace vantle {

// A pipe between this process and a child. This process's end is opened for overlapped use, so that
// reading or writing it can be waited for beside other handles and given up at any time; the child's
// end is a plain one, as programs expect of their standard streams. Neither end is inheritable: a
// child is given its end through its start's handle list only.
struct PipeEnds {
    enum class Direction { toChild, fromChild };

    FileDescriptor ours;
    FileDescriptor child;

    static std::expected<PipeEnds, SystemError> open(Direction direction);
};

} // namespace vantle
