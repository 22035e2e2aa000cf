#include "Platform/Folder.h"

#include "Platform/win32/WidePath.h"
#include "Platform/win32/WideText.h"

#include <windows.h>

#include <vector>

namespace vantle {

namespace {

DWORD attributesOf(const std::filesystem::path& path) {
    return GetFileAttributesW(widePathOf(path).c_str());
}

bool entryExists(const std::filesystem::path& path) {
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::filesystem::path& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A symbolic link or a junction; other reparse points, such as files a cloud drive keeps online only,
// are what they hold (the same rule as isLink, from the listing's reparse tag).
FileStatus::Kind kindOf(const WIN32_FIND_DATAW& entry) {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK || entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT))
        return FileStatus::Kind::link;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileStatus::Kind::folder;
    return FileStatus::Kind::regular;
}

struct FindHandleClose {
    void operator()(HANDLE handle) const { FindClose(handle); }
};

} // namespace

// The folder's listing carries every entry's attributes, so no entry is opened: Windows' page file and
// "System Volume Information" are known as hidden although no one may open them.
std::expected<std::vector<Folder::Entry>, SystemError> Folder::entries(const std::filesystem::path& folder) {
    std::wstring pattern = widePathOf(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    const HANDLE first = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                          nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE) {
        SystemError failed = SystemError::last("FindFirstFileExW(" + utf8PathOf(folder) + ")");
        // A drive's root has no "." entry, so an empty one has nothing to find.
        if (failed.code == ERROR_FILE_NOT_FOUND && isFolder(folder))
            return {};
        // Windows says a file's name is no folder in several ways ("the name is invalid", "the path was
        // not found"); the caller is told the one thing they mean.
        if (entryExists(folder) && !isFolder(folder))
            failed.code = ERROR_DIRECTORY;
        return std::unexpected(std::move(failed));
    }
    const std::unique_ptr<void, FindHandleClose> listing(first);
    std::vector<Entry> found;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        found.push_back({utf8Of(name), kindOf(entry), (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0});
    } while (FindNextFileW(first, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES)
        return std::unexpected(SystemError::last("FindNextFileW(" + utf8PathOf(folder) + ")"));
    return found;
}

// A folder takes its access list from its parent: created under the user's profile, it is the user's
// alone whichever access is asked for (see Permissions).
std::expected<void, SystemError> Folder::create(const std::filesystem::path& folder, FileAccess) {
    std::vector<std::filesystem::path> missing;
    for (auto path = folder; !path.empty() && !entryExists(path); path = path.parent_path()) {
        missing.push_back(path);
        if (path == path.parent_path())
            break;
    }
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
        // Another writer may create the same folder at the same moment; that is no failure.
        if (!CreateDirectoryW(widePathOf(*path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return std::unexpected(SystemError::last("CreateDirectoryW(" + utf8PathOf(*path) + ")"));
    }
    if (!isFolder(folder))
        return std::unexpected(
            SystemError::ofKind("CreateDirectoryW(" + utf8PathOf(folder) + ")", std::errc::not_a_directory));
    return {};
}

std::expected<void, SystemError> Folder::createOne(const std::filesystem::path& folder) {
    if (!CreateDirectoryW(widePathOf(folder).c_str(), nullptr))
        return std::unexpected(SystemError::last("CreateDirectoryW(" + utf8PathOf(folder) + ")"));
    return {};
}

} // namespace vantle
