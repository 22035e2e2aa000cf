#include "Platform/FileDescriptor.h"

#include "Platform/win32/HandleNumber.h"

#include <algorithm>

namespace vantle {

namespace {

// ReadFile and WriteFile take at most a DWORD of bytes at once.
constexpr std::size_t largestTransfer = 1u << 30;

} // namespace

void FileDescriptor::reset() {
    if (isOpen())
        CloseHandle(windowsHandleOf(release()));
}

std::ptrdiff_t FileDescriptor::readAt(char* into, std::size_t count, std::uint64_t offset) const {
    // The offset travels in the OVERLAPPED record; on a handle opened for synchronous use the read
    // still waits. Windows moves the file's position with it, which no user of a descriptor relies on:
    // writers append, and every reader names its offset.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(windowsHandleOf(handle_), into, static_cast<DWORD>(std::min(count, largestTransfer)), &got, &at))
        return static_cast<std::ptrdiff_t>(got);
    // Reading at or past the end of a file is the end, not a failure; so is a pipe whose writer left.
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::expected<void, SystemError> FileDescriptor::writeAll(SystemHandle handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(windowsHandleOf(handle), bytes.data(), static_cast<DWORD>(std::min(bytes.size(), largestTransfer)),
                       &written, nullptr))
            return std::unexpected(SystemError::last("WriteFile"));
        bytes.remove_prefix(written);
    }
    return {};
}

} // namespace vantle
