/*
 * Opens an anonymous Windows pipe for tests and returns its reading end first, then its writing
 * end, throwing when none can be made.
 */
#include "Platform/SystemPipe.h"

#include "Platform/win32/HandleNumber.h"

#include <stdexcept>

namespace vantle::test {

SystemPipe SystemPipe::open() {
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (!CreatePipe(&reading, &writing, nullptr, 0))
        throw std::runtime_error("CreatePipe failed");
    return {FileDescriptor(handleOf(reading)), FileDescriptor(handleOf(writing))};
}

} // namespace vantle::test
