#pragma once

#include "Platform/UTF8Path.h"

#include <filesystem>

namespace vantle {

struct FileRemoval {
    // Removes the file at the path: a link itself rather than what it leads to, never a folder.
    // Whether a file was removed.
    static bool remove(const std::filesystem::path& file);
    // Text in place of a path is refused (NarrowText).
    static bool remove(const NarrowText auto& file) = delete;
};

} // namespace vantle
