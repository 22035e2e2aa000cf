/*
 * Closes, reads and writes descriptors through the system calls, repeating a read or write that a
 * signal interrupted.
 */
#include "Platform/FileDescriptor.h"

#include "Platform/posix/DescriptorNumber.h"

#include <cerrno>
#include <unistd.h>

namespace vantle {

void FileDescriptor::reset() {
    if (isOpen()) {
        // close() releases the descriptor even when it reports EINTR; retrying could close another's.
        ::close(descriptorOf(release()));
    }
}

// May return fewer bytes than asked, 0 at the end of the file, or -1 with errno left for the
// caller. The file's own position does not move.
std::ptrdiff_t FileDescriptor::readAt(char* into, std::size_t count, std::uint64_t offset) const {
    for (;;) {
        const ssize_t got = ::pread(descriptorOf(handle_), into, count, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

std::expected<void, SystemError> FileDescriptor::writeAll(SystemHandle handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptorOf(handle), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(SystemError::last("write"));
        }
        // A write may take only part: if 4 of 10 bytes went out, the next round sends the other 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

} // namespace vantle
