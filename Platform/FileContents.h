#pragma once

#include "Platform/SystemError.h"

#include <expected>
#include <filesystem>
#include <string>

namespace vantle {

// Small files read whole: settings, HEAD files, process details.
struct FileContents {
    // The bytes of a regular file. Anything else is refused without reading it (a pipe would block
    // the reader): a folder with EISDIR, a device or pipe with EINVAL; a missing file is ENOENT.
    static std::expected<std::string, SystemError> read(const std::filesystem::path& file);
};

} // namespace vantle
