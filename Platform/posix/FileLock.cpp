#include "Platform/FileLock.h"

#include "Platform/Permissions.h"
#include "Platform/Try.h"
#include "Platform/posix/DescriptorNumber.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace vantle {

std::expected<FileLock, SystemError> FileLock::acquire(const std::filesystem::path& file) {
    // Close-on-exec, as every file opened owner-only: a child that outlived the holder must not keep
    // the lock.
    auto held = VANTLE_TRY(Permissions::openOwnerOnly(file, Permissions::Use::readAndWrite));
    int result;
    do
        result = ::flock(descriptorOf(held), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno == EWOULDBLOCK ? EAGAIN : errno;
        return std::unexpected(SystemError{"flock(" + file.string() + ")", error});
    }
    return FileLock(std::move(held));
}

} // namespace vantle
