#pragma once

#include "Core/PendingPermission.h"
#include "Wire/WirePermission.h"

#include <optional>
#include <string>

namespace vantle {

// Makes the wire form of a held permission request, as the session's detail lists it.
struct WirePermissionBuilder {
    // Titles show file paths relative to `cwd`, the folder of the session's workspace. The diff is
    // worked out from the input alone: a request carries no recorded patch.
    static WirePermission build(const PendingPermission& request, const std::optional<std::string>& cwd);
};

} // namespace vantle
