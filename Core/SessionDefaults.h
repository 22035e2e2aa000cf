#pragma once

#include "Core/EffortLevel.h"
#include "Core/ModelChoice.h"
#include "Core/PermissionMode.h"

#include <optional>
#include <string>
#include <vector>

namespace vantle {

// The node-wide choices for new sessions; an absent choice leaves it to claude.
struct SessionDefaults {
    std::optional<ModelChoice> model;
    std::optional<PermissionMode> permissionMode;
    std::optional<EffortLevel> effort;
    // Start claude so that the bypass mode may be switched on later.
    bool allowBypassPermissions = false;

    // Nothing chosen, bypass not allowed.
    static const SessionDefaults none;

    // claude's command-line arguments for these choices, in a fixed order.
    std::vector<std::string> arguments() const;

    friend bool operator==(const SessionDefaults&, const SessionDefaults&) = default;
};

inline const SessionDefaults SessionDefaults::none{};

} // namespace vantle
