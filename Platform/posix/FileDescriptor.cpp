#include "Platform/FileDescriptor.h"

#include <cerrno>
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

std::ptrdiff_t FileDescriptor::readAt(char* into, std::size_t count, std::uint64_t offset) const {
    for (;;) {
        const ssize_t got = ::pread(descriptor, into, count, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

std::expected<void, SystemError> FileDescriptor::writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(SystemError::last("write"));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

} // namespace vantle
