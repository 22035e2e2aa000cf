#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// The node's settings as devices see them. Reading fills what a device leaves out with the
// defaults: shells and screen allowed, skipping permission checks not.
struct WireNodeSettings {
    // Raw values of the session options; absent when no default is set.
    std::optional<std::string> model{};
    std::optional<std::string> permissionMode{};
    std::optional<std::string> effort{};
    // The claude path the user configured; absent when the node locates claude itself.
    std::optional<std::string> claudePath{};
    bool allowShells = true;
    bool allowScreen = true;
    bool allowBypassPermissions = false;
    // The claude executable the node has actually located.
    std::optional<std::string> resolvedClaudePath{};

    bool operator==(const WireNodeSettings&) const = default;

    VANTLE_WIRE_FIELDS(WireNodeSettings, model, permissionMode, effort, claudePath, allowShells, allowScreen,
                       allowBypassPermissions, resolvedClaudePath)
    static WireNodeSettings wireDecode(const nlohmann::json& json);
};

} // namespace vantle
