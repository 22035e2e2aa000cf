#pragma once

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace vantle::test {

// The permission bits of a file or folder (following links).
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::runtime_error("stat failed: " + path.string());
    return status.st_mode & 07777;
}

} // namespace vantle::test
