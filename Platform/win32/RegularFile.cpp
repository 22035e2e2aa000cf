#include "Platform/RegularFile.h"

#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/ReparsePoint.h"
#include "Platform/win32/WidePath.h"

#include <string>

namespace vantle {

namespace {

// The error is taken by the caller, before the path's text is made.
SystemError failedAt(std::string_view call, const std::filesystem::path& path, DWORD error) {
    return SystemError{std::string(call) + "(" + utf8PathOf(path) + ")", static_cast<int>(error)};
}

SystemError refusedAt(std::string_view call, const std::filesystem::path& path, std::errc kind) {
    return SystemError::ofKind(std::string(call) + "(" + utf8PathOf(path) + ")", kind);
}

// "\\?\C:\x" and "\\?\UNC\server\share" as a program writes them: "C:\x", "\\server\share".
std::wstring withoutLongPathPrefix(std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return L"\\" + path.substr(7);
    if (path.starts_with(L"\\\\?\\"))
        return path.substr(4);
    return path;
}

} // namespace

std::expected<RegularFile, SystemError> RegularFile::open(const std::filesystem::path& path,
                                                         FinalLink finalLink) {
    // Backup semantics lets a folder be opened too, so that it is refused by its kind below rather
    // than by an access error. Others may go on writing, renaming and deleting the file meanwhile,
    // as they could on Linux: a log another program appends to is read that way.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (finalLink == FinalLink::refused ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    FileDescriptor descriptor(handleOf(CreateFileW(widePathOf(path).c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, flags, nullptr)));
    if (!descriptor)
        return std::unexpected(failedAt("CreateFileW", path, GetLastError()));
    // A pipe, console or other device, which could block the reader or never end.
    if (GetFileType(windowsHandleOf(descriptor)) != FILE_TYPE_DISK)
        return std::unexpected(refusedAt("read", path, std::errc::invalid_argument));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(windowsHandleOf(descriptor), &information))
        return std::unexpected(failedAt("GetFileInformationByHandle", path, GetLastError()));
    if (finalLink == FinalLink::refused && isLink(windowsHandleOf(descriptor)))
        return std::unexpected(refusedAt("CreateFileW", path, std::errc::too_many_symbolic_link_levels));
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::unexpected(refusedAt("read", path, std::errc::is_a_directory));
    const std::uint64_t size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    return RegularFile(std::move(descriptor), size, path, std::nullopt);
}

std::expected<std::filesystem::path, SystemError> RegularFile::realPath() const {
    // Windows cannot tell cheaply whether a path passed a link, so the opened file is always asked.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(windowsHandleOf(descriptor), name.data(),
                                                       static_cast<DWORD>(name.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return std::unexpected(failedAt("GetFinalPathNameByHandleW", path, GetLastError()));
        // Too small a buffer is answered with the size it needs, its terminating zero counted.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(withoutLongPathPrefix(std::move(name)));
        }
        name.resize(length);
    }
}

std::expected<std::optional<std::string>, SystemError> RegularFile::readInMemory() const {
    // Windows has no read that refuses to wait for the disk, so it is a file system that cannot tell.
    return std::nullopt;
}

} // namespace vantle
