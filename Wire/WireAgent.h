#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One row of a session's sub-agent tree.
struct WireAgent {
    std::string id{};
    std::int64_t depth = 0;
    std::string type{};
    std::optional<std::string> description{};
    std::optional<std::string> toolUseID{};
    // "running", "finished" or "interrupted".
    std::string status{};
    bool runsInBackground = false;
    WireDate startedAt{};
    std::optional<WireDate> endedAt{};
    std::int64_t toolCount = 0;
    // The tool it runs now: its readable name and title.
    std::optional<std::string> currentTool{};

    bool operator==(const WireAgent&) const = default;
    VANTLE_WIRE_FIELDS(WireAgent, id, depth, type, description, toolUseID, status, runsInBackground,
                       startedAt, endedAt, toolCount, currentTool)
};

} // namespace vantle
