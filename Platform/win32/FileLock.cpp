#include "Platform/FileLock.h"

#include "Platform/Permissions.h"
#include "Platform/Try.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/WidePath.h"

namespace vantle {

std::expected<FileLock, SystemError> FileLock::acquire(const std::filesystem::path& file) {
    // Not inherited, as every file opened owner-only: a child that outlived the holder must not keep
    // the lock. The system drops the lock when the handle closes, however the process ends.
    auto held = VANTLE_TRY(Permissions::openOwnerOnly(file, Permissions::Use::readAndWrite));
    // A lock of Windows covers bytes, and locked bytes cannot be read by anyone else. One byte far past
    // any content is locked, so that whatever the file holds stays readable.
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    // Held by another, it fails with ERROR_LOCK_VIOLATION, which is EAGAIN to the caller.
    if (!LockFileEx(windowsHandleOf(held), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return std::unexpected(SystemError::last("LockFileEx(" + utf8PathOf(file) + ")"));
    return FileLock(std::move(held));
}

} // namespace vantle
