#include "Platform/LogFile.h"

#include "Platform/Permissions.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/WidePath.h"

namespace vantle {

void LogFile::append(const std::filesystem::path& path, std::string_view bytes) {
    if (auto file = Permissions::openOwnerOnly(path, Permissions::Use::append))
        (void)FileDescriptor::writeAll(file->handle(), bytes);
}

void LogFile::rollOverIfNeeded() {
    // The open file's size, so that a log moved away by someone else is still measured and replaced.
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(windowsHandleOf(handle), &size) || static_cast<std::uintmax_t>(size.QuadPart) <= limit)
        return;
    handle.reset();
    auto backup = file;
    backup += ".1";
    // Replaces the old backup in the same step. Another process appending to the log holds it open
    // with sharing for deletion, as every opener here does, so the move is not refused.
    MoveFileExW(widePathOf(file).c_str(), widePathOf(backup).c_str(), MOVEFILE_REPLACE_EXISTING);
    if (auto reopened = Permissions::openOwnerOnly(file, Permissions::Use::append))
        handle = std::move(*reopened);
}

} // namespace vantle
