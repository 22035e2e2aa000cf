#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <expected>
#include <filesystem>
#include <vector>

namespace vantle {

// The one place that decides the permission bits of what the node keeps for its owner alone. The
// bits are set on the file or folder itself, so that the file-creation mask can neither widen nor
// narrow them.
struct Permissions {
    static constexpr unsigned ownerOnlyFile = 0600;
    static constexpr unsigned ownerOnlyFolder = 0700;

    // A file or folder whose bits were narrowed, with the bits it had.
    struct Narrowed {
        std::filesystem::path path;
        unsigned before;
        unsigned after;
    };

    // What a file opened as its owner's alone is for.
    enum class Use { append, readAndWrite };

    // Opens `file` for `use` as its owner's alone, creating it when missing: 0600, also when it
    // already existed. No child inherits it. The error when it cannot be opened.
    static std::expected<FileDescriptor, SystemError> openOwnerOnly(const std::filesystem::path& file,
                                                                    Use use);

    // Takes away from group and others what would let them change `folder`'s contents: the folder
    // becomes 0700 when they may write it, and each regular file directly in it 0600 when they may
    // write that. Links are left alone, and so is whatever cannot be changed. What was narrowed.
    static std::vector<Narrowed> closeToOthers(const std::filesystem::path& folder);

    // Text in place of a path is refused (NarrowText).
    static std::expected<FileDescriptor, SystemError> openOwnerOnly(const NarrowText auto& file, Use use) = delete;
    static std::vector<Narrowed> closeToOthers(const NarrowText auto& folder) = delete;
};

} // namespace vantle
