#pragma once

#include "Core/AgentTree.h"
#include "Core/StartupHint.h"
#include "Core/StatusLineInfo.h"
#include "Wire/WireSessionDetail.h"

#include <optional>
#include <string>

namespace vantle {

// The core values of a session's detail in their wire form; the permission requests are
// WirePermissionBuilder's.
struct WireDetailBuilder {
    // The six status-line values devices show, each where the report had it.
    static WireStatus status(const StatusLineInfo& report);
    // One row of the sub-agent tree; its current tool's title shows paths relative to `cwd`.
    static WireAgent agent(const AgentTree::Row& row, const std::optional<std::string>& cwd);
    static WireHint hint(const StartupHint& hint);
};

} // namespace vantle
