#pragma once

#include <string>
#include <string_view>

namespace vantle {

// One entry of a listed folder, identified by its full path.
struct FileEntry {
    std::string path;
    // To be browsed into: a real folder, not a link to one.
    bool isDirectory = false;

    const std::string& id() const { return path; }
    // The last component of the path.
    std::string_view name() const;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

} // namespace vantle
