#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One entry of a folder listing, as the "files" message carries it.
struct WireFileEntry {
    std::string name{};
    // The entry's full path; it identifies the entry within a listing.
    std::string path{};
    bool isDirectory = false;
    // Only for an entry that is not a folder and whose size could be read.
    std::optional<std::int64_t> size{};
    std::optional<WireDate> modifiedAt{};

    const std::string& id() const { return path; }

    bool operator==(const WireFileEntry&) const = default;
    VANTLE_WIRE_FIELDS(WireFileEntry, name, path, isDirectory, size, modifiedAt)
};

} // namespace vantle
