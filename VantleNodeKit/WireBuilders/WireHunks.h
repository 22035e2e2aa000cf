#pragma once

#include "Core/DiffHunk.h"
#include "Wire/WireHunk.h"

#include <optional>
#include <vector>

namespace vantle {

// The wire form of a tool's file change, for chat tool calls and held permission requests alike.
struct WireHunks {
    // Hunk for hunk and line for line; absent rather than empty when there are no hunks.
    static std::optional<std::vector<WireHunk>> from(const std::vector<DiffHunk>& hunks);
};

} // namespace vantle
