#pragma once

#include "Core/FileEntry.h"
#include "Platform/SystemError.h"

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantle {

// One level of a folder for a device's folder browser: folders first, each group in the order a
// file browser shows names (case aside, numbers by value, in the user's locale).
struct FileListing {
    // What one query tells about an entry. Linux has no hidden flag of its own: dot names are listed
    // as on Windows, and version-control folders are left out by name; Windows' hidden attribute is.
    struct Attributes {
        bool isDirectory = false;
        bool isPackage = false;
        bool isSymbolicLink = false;
        bool isHidden = false;
    };
    // None when the entry's attributes cannot be read.
    using AttributeQuery = std::function<std::optional<Attributes>(const std::string& path)>;

    // Names never listed, compared exactly.
    static const std::set<std::string, std::less<>>& hiddenNames();

    // Fails only when the folder itself cannot be enumerated; an entry whose attributes cannot be
    // read is listed as a plain entry.
    static std::expected<std::vector<FileEntry>, SystemError> read(const std::string& directory);
    static std::expected<std::vector<FileEntry>, SystemError> read(const std::string& directory,
                                                                   const AttributeQuery& attributes);

    // A stable sort: folders first, then by name in the listing order.
    static std::vector<FileEntry> sorted(std::vector<FileEntry> entries);

    // The attributes from one status query of the entry (FileStatus::ofEntry).
    static std::optional<Attributes> attributesOf(const std::string& path);
};

} // namespace vantle
