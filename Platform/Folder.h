#pragma once

#include "Platform/FileAccess.h"
#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <expected>
#include <filesystem>

namespace vantle {

struct Folder {
    // Creates the folder with every missing parent; an existing folder is no error. The folders it
    // creates are their owner's alone (0700) unless they are ordinary ones; folders that already exist
    // keep their mode.
    static std::expected<void, SystemError> create(const std::filesystem::path& folder,
                                                   FileAccess access = FileAccess::ownerOnly);
    // Creates this one folder as an ordinary one, as any program would: its parent must exist, and
    // an entry already at its path is an error.
    static std::expected<void, SystemError> createOne(const std::filesystem::path& folder);

    // Text in place of a path is refused (NarrowText).
    static std::expected<void, SystemError> create(const NarrowText auto& folder, auto&&...) = delete;
    static std::expected<void, SystemError> createOne(const NarrowText auto& folder) = delete;
};

} // namespace vantle
