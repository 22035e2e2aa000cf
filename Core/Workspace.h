#pragma once

#include "Core/WorkspaceSession.h"

#include <string>
#include <vector>

namespace vantle {

// A folder the user works in, with its sessions in the order they were added.
struct Workspace {
    UUID id;
    std::string name;       // the folder's last path component when added
    std::string folderPath; // standardised (see WorkspaceList::standardized)
    std::vector<WorkspaceSession> sessions;

    friend bool operator==(const Workspace&, const Workspace&) = default;
};

} // namespace vantle
