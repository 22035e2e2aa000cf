#pragma once

#include "Core/DiffLine.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantle {

// A run of changed lines with the unchanged lines around them.
struct DiffHunk {
    // Where the hunk begins in the new file, counted from 1, when known: as claude recorded it, or 1
    // for a whole file shown as added. Hunks worked out here from two texts leave it absent.
    std::optional<std::int64_t> newStart;
    std::vector<DiffLine> lines;

    friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

} // namespace vantle
