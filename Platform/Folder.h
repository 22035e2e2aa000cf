#pragma once

#include "Platform/FileAccess.h"
#include "Platform/FileStatus.h"
#include "Platform/SystemError.h"
#include "Platform/UTF8Path.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vantle {

struct Folder {
    // One entry of a folder as the folder's own listing tells of it, without opening the entry: an
    // entry that no one may open (Windows' page file, a file held open without sharing) is described all
    // the same.
    struct Entry {
        // UTF-8, as the program keeps text.
        std::string name;
        // The entry itself: a link is a link, not what it leads to; `other` when the listing does not say.
        FileStatus::Kind kind = FileStatus::Kind::other;
        // Windows' hidden attribute, which system files such as the page file carry too; Linux has no
        // such flag (a dot name is only a convention), so never there.
        bool hidden = false;
    };

    // The entries of one level of the folder, in the order the file system gives them, without "." and
    // "..". Fails when the folder itself cannot be enumerated.
    static std::expected<std::vector<Entry>, SystemError> entries(const std::filesystem::path& folder);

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
    static std::expected<std::vector<Entry>, SystemError> entries(const NarrowText auto& folder) = delete;
};

} // namespace vantle
