/*
 * Turns what stat reports into a kind, size, modification time and ownership. One lookup follows
 * links and the other describes the link itself, so only the second can yield Kind::link; both
 * share one conversion.
 */
#include "Platform/FileStatus.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vantle {

namespace {

FileStatus::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileStatus::Kind::regular;
    if (S_ISDIR(mode))
        return FileStatus::Kind::folder;
    if (S_ISLNK(mode))
        return FileStatus::Kind::link;
    return FileStatus::Kind::other;
}

FileStatus statusFrom(const struct stat& status) {
    using namespace std::chrono;
    // Added up at full precision first; the cast below then cuts whatever is finer than the system
    // clock's unit.
    const auto modified = seconds(status.st_mtim.tv_sec) + nanoseconds(status.st_mtim.tv_nsec);
    return FileStatus{
        .kind = kindOf(status.st_mode),
        .size = static_cast<std::uint64_t>(status.st_size),
        .modified = system_clock::time_point(duration_cast<system_clock::duration>(modified)),
        .ownedByThisUser = status.st_uid == ::getuid(),
    };
}

} // namespace

std::expected<FileStatus, SystemError> FileStatus::of(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::unexpected(SystemError::last("stat(" + path.string() + ")"));
    return statusFrom(status);
}

std::expected<FileStatus, SystemError> FileStatus::ofEntry(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::unexpected(SystemError::last("lstat(" + path.string() + ")"));
    return statusFrom(status);
}

// Links are followed, so a link to a program counts. The kind is checked because on a folder the
// execute bit means permission to search it.
bool FileStatus::isExecutable(const std::filesystem::path& path) {
    const auto status = of(path);
    return status && status->kind == Kind::regular && ::access(path.c_str(), X_OK) == 0;
}

} // namespace vantle
