#pragma once

#include "Wire/WireSession.h"
#include "Wire/WireShell.h"

namespace vantle {

// One workspace of the node-wide snapshot, with its sessions and shells.
struct WireWorkspace {
    UUID id{};
    std::string name{};
    std::string folderPath{};
    // The git branch checked out in the folder when the node last looked.
    std::optional<std::string> branch{};
    std::vector<WireSession> sessions{};
    // Absent, not empty, when no shell is open in the workspace.
    std::optional<std::vector<WireShell>> shells{};

    bool operator==(const WireWorkspace&) const = default;
    VANTLE_WIRE_FIELDS(WireWorkspace, id, name, folderPath, branch, sessions, shells)
};

} // namespace vantle
