#pragma once

#include "Core/PendingPermission.h"
#include "Wire/WirePermission.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// Keeps the wire form of one session's held permission requests, so that the detail the node builds
// again every second does not work out the diff of a held edit again (for a large edit that is the
// costly part).
class WirePermissionCache {
public:
    // What WirePermissionBuilder::build makes of each request, in the order given. A request is built
    // again only when it is new, changed or the folder is another; requests no longer given are
    // forgotten.
    std::vector<WirePermission> build(const std::vector<PendingPermission>& requests,
                                      const std::optional<std::string>& cwd);

private:
    struct Entry {
        PendingPermission request;
        WirePermission wire;
    };

    std::optional<std::string> folder;
    std::map<UUID, Entry> entries;
};

} // namespace vantle
