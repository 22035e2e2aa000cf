#include "Platform/StandardStream.h"

#include "Platform/FileDescriptor.h"
#include "Platform/posix/DescriptorNumber.h"

#include <cerrno>
#include <unistd.h>

namespace vantle {

StandardStream StandardStream::input() {
    return StandardStream(handleOf(STDIN_FILENO));
}

StandardStream StandardStream::output() {
    return StandardStream(handleOf(STDOUT_FILENO));
}

StandardStream StandardStream::error() {
    return StandardStream(handleOf(STDERR_FILENO));
}

void StandardStream::write(std::string_view text) const {
    (void)FileDescriptor::writeAll(handle, text);
}

// A byte at a time, so that nothing past the line is taken.
std::string StandardStream::readPiece() const {
    char byte = 0;
    ssize_t got = 0;
    do {
        got = ::read(descriptorOf(handle), &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? std::string(1, byte) : std::string();
}

// A terminal here takes and gives UTF-8 bytes like any file.
bool StandardStream::isConsole() const {
    return false;
}

} // namespace vantle
