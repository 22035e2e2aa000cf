#pragma once

#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vantle {

// Small files read whole: settings, HEAD files, process details.
struct FileContents {
    // The bytes of a regular file. Anything else is refused without reading it (a pipe would block
    // the reader): a folder with EISDIR, a device or pipe with EINVAL; a missing file is ENOENT.
    static std::expected<std::string, SystemError> read(const std::filesystem::path& file);
    // The bytes of a regular file when the system holds all of them in memory, read without waiting
    // for a disk; nothing when it would have to wait for some (not in memory, or a file system that
    // cannot tell), or when the file grows while it is read. Refuses what `read` refuses, alike.
    static std::expected<std::optional<std::string>, SystemError>
    readInMemory(const std::filesystem::path& file);

    // Text in place of a path is refused (NarrowText).
    static std::expected<std::string, SystemError> read(const NarrowText auto& file) = delete;
    static std::expected<std::optional<std::string>, SystemError> readInMemory(const NarrowText auto& file) = delete;
};

} // namespace vantle
