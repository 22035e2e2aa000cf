/*
 * Opens a pipe and returns its read end, then its write end, throwing when the system refuses.
 */
#include "Platform/SystemPipe.h"

#include <stdexcept>
#include <unistd.h>

namespace vantle::test {

SystemPipe SystemPipe::open() {
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    return {FileDescriptor(SystemHandle{ends[0]}), FileDescriptor(SystemHandle{ends[1]})};
}

} // namespace vantle::test
