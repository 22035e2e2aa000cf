#include "Platform/Folder.h"

#include "Platform/win32/WidePath.h"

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

} // namespace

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
