#include "Platform/Permissions.h"

#include "Platform/posix/DescriptorNumber.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace vantle {

namespace {

// Sets `mode` on the entry that `status` describes when group or others may write it.
std::optional<Permissions::Narrowed> narrowed(const std::filesystem::path& path, const struct stat& status,
                                              mode_t mode) {
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || ::chmod(path.c_str(), mode) != 0)
        return std::nullopt;
    return Permissions::Narrowed{path, static_cast<unsigned>(status.st_mode & 07777), mode};
}

} // namespace

std::expected<FileDescriptor, SystemError> Permissions::openOwnerOnly(const std::filesystem::path& file,
                                                                      Use use) {
    const int flags = (use == Use::append ? O_WRONLY | O_APPEND : O_RDWR) | O_CREAT | O_CLOEXEC;
    FileDescriptor descriptor(handleOf(::open(file.c_str(), flags, ownerOnlyFile)));
    if (!descriptor)
        return std::unexpected(SystemError::last("open(" + file.string() + ")"));
    // A file owned by someone else keeps its bits; one this call created is always the caller's.
    (void)::fchmod(descriptorOf(descriptor), ownerOnlyFile);
    return descriptor;
}

std::vector<Permissions::Narrowed> Permissions::closeToOthers(const std::filesystem::path& folder) {
    std::vector<Narrowed> changes;
    struct stat status {};
    // The folder may be reached through a link of the user's; the entries in it are taken as they are.
    if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        if (auto change = narrowed(folder, status, ownerOnlyFolder))
            changes.push_back(std::move(*change));
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (::lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            if (auto change = narrowed(entry.path(), status, ownerOnlyFile))
                changes.push_back(std::move(*change));
        }
    }
    return changes;
}

} // namespace vantle
