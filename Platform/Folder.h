#pragma once

#include "Platform/FileAccess.h"

#include <expected>
#include <filesystem>
#include <system_error>

namespace vantle {

struct Folder {
    // Creates the folder with every missing parent; an existing folder is no error. Folders created for
    // secrets are open to their owner only (0700). Folders that already exist keep their mode.
    static std::expected<void, std::error_code> create(const std::filesystem::path& folder,
                                                       FileAccess access = FileAccess::ordinary);
};

} // namespace vantle
