#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantle {

// A shortest edit script between two sequences of lines, each line given as an id (equal lines,
// equal ids): which old lines are removed and which new lines are inserted. Found with Myers'
// difference algorithm in its linear-space form, so two long unrelated texts cost memory in
// proportion to their length, not to the square of their difference.
struct LineEditScript {
    std::vector<bool> removed;  // one per old line
    std::vector<bool> inserted; // one per new line

    static LineEditScript between(std::span<const std::uint32_t> oldLines,
                                  std::span<const std::uint32_t> newLines);
};

} // namespace vantle
