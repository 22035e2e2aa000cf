#include "Platform/Folder.h"

#include "Platform/Permissions.h"

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace vantle {

namespace {

bool entryExists(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::expected<void, SystemError> Folder::create(const std::filesystem::path& folder, FileAccess access) {
    std::vector<std::filesystem::path> missing;
    for (auto path = folder; !path.empty() && !entryExists(path); path = path.parent_path()) {
        missing.push_back(path);
        if (path == path.parent_path())
            break;
    }
    const bool ownerOnly = access == FileAccess::ownerOnly;
    const mode_t mode = ownerOnly ? Permissions::ownerOnlyFolder : 0777;
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
        // Another writer may create the same folder at the same moment; that is no failure.
        if (::mkdir(path->c_str(), mode) != 0) {
            if (errno != EEXIST)
                return std::unexpected(SystemError::last("mkdir(" + path->string() + ")"));
        } else if (ownerOnly && ::chmod(path->c_str(), mode) != 0) {
            // The mask may have taken the owner's own bits away.
            return std::unexpected(SystemError::last("chmod(" + path->string() + ")"));
        }
    }
    if (!isFolder(folder))
        return std::unexpected(SystemError{"mkdir(" + folder.string() + ")", ENOTDIR});
    return {};
}

std::expected<void, SystemError> Folder::createOne(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0)
        return std::unexpected(SystemError::last("mkdir(" + folder.string() + ")"));
    return {};
}

} // namespace vantle
