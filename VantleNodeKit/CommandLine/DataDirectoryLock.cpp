#include "VantleNodeKit/CommandLine/DataDirectoryLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace vantle {

std::expected<DataDirectoryLock, std::error_code>
DataDirectoryLock::acquire(const std::filesystem::path& folder) {
    // Close-on-exec: a child that outlived the node must not keep the directory locked.
    FileDescriptor file(::open((folder / fileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!file)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    int result;
    do
        result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno == EWOULDBLOCK ? EAGAIN : errno;
        return std::unexpected(std::error_code(error, std::generic_category()));
    }
    return DataDirectoryLock(std::move(file));
}

} // namespace vantle
