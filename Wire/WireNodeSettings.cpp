/*
 * Reads node settings from a JSON object one key at a time, so a text that is left out stays
 * absent while each flag ends up with a definite value.
 */
#include "Wire/WireNodeSettings.h"

namespace vantle {

WireNodeSettings WireNodeSettings::wireDecode(const nlohmann::json& json) {
    WireCoding::requireObject(json);
    WireNodeSettings settings;
    settings.model = WireCoding::optional<std::string>(json, "model");
    settings.permissionMode = WireCoding::optional<std::string>(json, "permissionMode");
    settings.effort = WireCoding::optional<std::string>(json, "effort");
    settings.claudePath = WireCoding::optional<std::string>(json, "claudePath");
    // These fallbacks repeat the member initialisers in the header, so change both together: {}
    // gives true, {"allowShells":false} stays false.
    settings.allowShells = WireCoding::optional<bool>(json, "allowShells").value_or(true);
    settings.allowScreen = WireCoding::optional<bool>(json, "allowScreen").value_or(true);
    settings.allowBypassPermissions =
        WireCoding::optional<bool>(json, "allowBypassPermissions").value_or(false);
    settings.resolvedClaudePath = WireCoding::optional<std::string>(json, "resolvedClaudePath");
    return settings;
}

} // namespace vantle
