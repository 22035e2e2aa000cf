/*
 * Lists a folder's entries with their kinds and creates folders, either with all missing parents
 * or just one. Creation first collects what is missing, then makes it from the top down, and
 * accepts folders that others make meanwhile. Failures carry the name of the system call and the
 * path.
 */
#include "Platform/Folder.h"

#include "Platform/Permissions.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace vantle {

namespace {

// Follows links, so a dangling link counts as missing, as does a path that may not be looked up.
bool entryExists(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The kind the listing records; a file system that records none is asked about the entry itself.
FileStatus::Kind kindOf(const std::filesystem::path& folder, const dirent& entry) {
    switch (entry.d_type) {
    case DT_REG:
        return FileStatus::Kind::regular;
    case DT_DIR:
        return FileStatus::Kind::folder;
    case DT_LNK:
        return FileStatus::Kind::link;
    case DT_UNKNOWN: {
        // If the entry vanished since it was listed, its kind becomes other and the listing goes
        // on.
        const auto status = FileStatus::ofEntry(folder / entry.d_name);
        return status ? status->kind : FileStatus::Kind::other;
    }
    default:
        return FileStatus::Kind::other;
    }
}

} // namespace

std::expected<std::vector<Folder::Entry>, SystemError> Folder::entries(const std::filesystem::path& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        return std::unexpected(SystemError::last("opendir(" + folder.string() + ")"));
    std::vector<Entry> found;
    for (;;) {
        // readdir tells its end from a failure only by errno.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        found.push_back({std::string(name), kindOf(folder, *entry), false});
    }
    // The loop ends with errno still 0 at the true end of the folder; anything else means the list
    // is incomplete.
    if (errno != 0)
        return std::unexpected(SystemError::last("readdir(" + folder.string() + ")"));
    return found;
}

std::expected<void, SystemError> Folder::create(const std::filesystem::path& folder, FileAccess access) {
    // Filled from the deepest folder up: for /a/b/c where only /a exists it holds /a/b/c, then
    // /a/b. The loop below walks it backwards, so each parent exists before its child.
    std::vector<std::filesystem::path> missing;
    for (auto path = folder; !path.empty() && !entryExists(path); path = path.parent_path()) {
        missing.push_back(path);
        // The root is its own parent, so the walk could not end by itself there.
        if (path == path.parent_path())
            break;
    }
    const bool ownerOnly = access == FileAccess::ownerOnly;
    // The process's mask still narrows 0777. Folders that already existed keep their permissions,
    // since chmod follows only a successful mkdir.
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
    // EEXIST may also have come from a file or a dangling link in the way, which is found only
    // here. An empty path fails here too.
    if (!isFolder(folder))
        return std::unexpected(SystemError{"mkdir(" + folder.string() + ")", ENOTDIR});
    return {};
}

// Unlike create, this needs an existing parent and reports a folder that is already there as
// EEXIST.
std::expected<void, SystemError> Folder::createOne(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0)
        return std::unexpected(SystemError::last("mkdir(" + folder.string() + ")"));
    return {};
}

} // namespace vantle
