#pragma once

#include "Core/FileEntry.h"
#include "Platform/Folder.h"
#include "Platform/SystemError.h"

#include <expected>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vantle {

// One level of a folder for a device's folder browser: folders first, each group in the order a
// file browser shows names (case aside, numbers by value, in the user's locale).
struct FileListing {
    // Names never listed, compared exactly.
    static const std::set<std::string, std::less<>>& hiddenNames();

    // Fails only when the folder itself cannot be enumerated. Each entry is described by the folder's
    // own listing (Folder::entries), never by opening it, so an entry that no one may open is still
    // known for what it is.
    static std::expected<std::vector<FileEntry>, SystemError> read(const std::string& directory);
    // The entries of `directory` as its listing described them, in the listing order: names never listed
    // and entries with the hidden flag left out (Linux has no hidden flag of its own: dot names are
    // listed as on Windows); only real folders are browsed into, not links to them, and an entry the
    // listing could not describe is a plain one.
    static std::vector<FileEntry> listed(const std::string& directory,
                                         const std::vector<Folder::Entry>& entries);

    // A stable sort: folders first, then by name in the listing order.
    static std::vector<FileEntry> sorted(std::vector<FileEntry> entries);
};

} // namespace vantle
