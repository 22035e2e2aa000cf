/*
 * Turns a Windows error number into a SystemError that carries an errno value. lastWindowsError()
 * fetches the calling thread's last error and windowsError() joins the mapped number to the
 * operation's name. Several Windows codes share one errno, so the Windows number cannot be told
 * from the result.
 */
#include "Platform/win32/WindowsError.h"

#include <windows.h>

#include <cerrno>
#include <utility>

namespace vantle {

namespace {

// For example ERROR_PATH_NOT_FOUND, 3, comes out as ENOENT, the same as ERROR_FILE_NOT_FOUND, 2.
int errnoKindOf(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
        return ENOENT;
    // A file that another opener refuses to share counts as denied access too.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_LOCK_VIOLATION:
        return EAGAIN;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
        return EINVAL;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    // Both codes arise when the other end of a pipe is closed or closing.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_OPERATION_ABORTED:
        return EINTR;
    case ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    default:
        return EIO;
    }
}

} // namespace

SystemError windowsError(std::string operation, unsigned long error) {
    return SystemError{std::move(operation), errnoKindOf(error)};
}

SystemError lastWindowsError(std::string operation) {
    return windowsError(std::move(operation), GetLastError());
}

} // namespace vantle
