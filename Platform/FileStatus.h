#pragma once

#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>

namespace vantle {

// What the file system tells of a path at the moment it is asked: its kind, size, last change and whether
// the running user owns it.
struct FileStatus {
    enum class Kind { regular, folder, link, other };

    Kind kind = Kind::other;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point modified;
    bool ownedByThisUser = false;

    // The file the path leads to, links followed.
    static std::expected<FileStatus, SystemError> of(const std::filesystem::path& path);
    // The entry the path names: a link at its end is described, not followed.
    static std::expected<FileStatus, SystemError> ofEntry(const std::filesystem::path& path);
    // Whether the path leads to a regular file that the running user may start as a program.
    static bool isExecutable(const std::filesystem::path& path);

    // Text in place of a path is refused (NarrowText).
    static std::expected<FileStatus, SystemError> of(const NarrowText auto& path) = delete;
    static std::expected<FileStatus, SystemError> ofEntry(const NarrowText auto& path) = delete;
    static bool isExecutable(const NarrowText auto& path) = delete;
};

} // namespace vantle
