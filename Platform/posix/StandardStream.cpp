#include "Platform/StandardStream.h"

#include "Platform/FileDescriptor.h"
#include "Platform/posix/DescriptorNumber.h"

#include <unistd.h>

namespace vantle {

StandardStream StandardStream::output() {
    return StandardStream(handleOf(STDOUT_FILENO));
}

StandardStream StandardStream::error() {
    return StandardStream(handleOf(STDERR_FILENO));
}

void StandardStream::write(std::string_view text) const {
    (void)FileDescriptor::writeAll(handle, text);
}

// A terminal here takes UTF-8 bytes like any file.
bool StandardStream::isConsole() const {
    return false;
}

} // namespace vantle
