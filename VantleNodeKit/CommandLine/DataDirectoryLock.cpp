#include "VantleNodeKit/CommandLine/DataDirectoryLock.h"

#include "Platform/Permissions.h"
#include "Platform/Try.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace vantle {

std::expected<DataDirectoryLock, SystemError>
DataDirectoryLock::acquire(const std::filesystem::path& folder) {
    // Close-on-exec, as every file opened owner-only: a child that outlived the node must not keep the
    // directory locked.
    auto file = VANTLE_TRY(Permissions::openOwnerOnly(folder / fileName, O_RDWR | O_CREAT));
    int result;
    do
        result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno == EWOULDBLOCK ? EAGAIN : errno;
        return std::unexpected(SystemError{"flock(" + (folder / fileName).string() + ")", error});
    }
    return DataDirectoryLock(std::move(file));
}

} // namespace vantle
