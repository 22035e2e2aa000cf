#pragma once

#include "Wire/WireDiffLine.h"

namespace vantle {

// One hunk of a file change: the lines around and of the change.
struct WireHunk {
    // Where the hunk starts in the new version of the file, when known.
    std::optional<std::int64_t> newStart{};
    std::vector<WireDiffLine> lines{};

    bool operator==(const WireHunk&) const = default;
    VANTLE_WIRE_FIELDS(WireHunk, newStart, lines)
};

} // namespace vantle
