#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// What a device asks to change of the node settings. Each text says: absent, leave the
// setting alone; empty, reset it to its default; otherwise, set it. Each flag: absent,
// leave it alone; otherwise, set it. A device resets a text with null as well as with "".
struct WireNodeSettingsChange {
    std::optional<std::string> model{};
    std::optional<std::string> permissionMode{};
    std::optional<std::string> effort{};
    std::optional<std::string> claudePath{};
    std::optional<bool> allowShells{};
    std::optional<bool> allowScreen{};
    std::optional<bool> allowBypassPermissions{};

    // Changes nothing at all (a reset is a change).
    bool isEmpty() const { return *this == WireNodeSettingsChange{}; }

    bool operator==(const WireNodeSettingsChange&) const = default;

    VANTLE_WIRE_FIELDS(WireNodeSettingsChange, model, permissionMode, effort, claudePath, allowShells,
                       allowScreen, allowBypassPermissions)
    static WireNodeSettingsChange wireDecode(const nlohmann::json& json);
};

} // namespace vantle
