#include "Platform/FileDescriptor.h"

#include <unistd.h>

namespace vantle {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        descriptor = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    const int released = descriptor;
    descriptor = -1;
    return released;
}

void FileDescriptor::reset() {
    if (descriptor >= 0) {
        // close() releases the descriptor even when it reports EINTR; retrying could close another's.
        ::close(descriptor);
        descriptor = -1;
    }
}

} // namespace vantle
