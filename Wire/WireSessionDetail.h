#pragma once

#include "Wire/WireAgent.h"
#include "Wire/WireHint.h"
#include "Wire/WirePermission.h"
#include "Wire/WireStatus.h"

namespace vantle {

// Everything a device shows of one session beside its chat and terminal.
struct WireSessionDetail {
    UUID id{};
    // The held permission requests in the order they arrived.
    std::vector<WirePermission> permissions{};
    std::optional<WireStatus> status{};
    // The raw value of the session's permission mode, when known.
    std::optional<std::string> permissionMode{};
    std::vector<WireAgent> agents{};
    // Paths of the changed files.
    std::vector<std::string> changes{};
    std::optional<WireHint> hint{};
    std::optional<std::string> notice{};
    // Bytes at the start of the transcript that were never read.
    std::uint64_t skippedBytes = 0;
    std::int64_t malformedLines = 0;

    bool operator==(const WireSessionDetail&) const = default;
    VANTLE_WIRE_FIELDS(WireSessionDetail, id, permissions, status, permissionMode, agents, changes, hint,
                       notice, skippedBytes, malformedLines)
};

} // namespace vantle
