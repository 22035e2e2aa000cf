/*
 * Turns a device's JSON object into a change that keeps absent, reset and set apart: texts go
 * through textChange, while flags, which have no reset, are read as plain optionals.
 */
#include "Wire/WireNodeSettingsChange.h"

namespace vantle {

namespace {

// A missing key leaves the setting alone; null resets it like the empty text.
std::optional<std::string> textChange(const nlohmann::json& json, std::string_view key) {
    const nlohmann::json* value = WireCoding::member(json, key);
    if (value == nullptr)
        return std::nullopt;
    // Yields an empty text, not nullopt: {"model":null} makes isEmpty() false, while {} makes it
    // true. Merging the two cases would lose resets.
    if (value->is_null())
        return std::string();
    return WireCoding::decodeMember<std::string>(*value, key);
}

} // namespace

WireNodeSettingsChange WireNodeSettingsChange::wireDecode(const nlohmann::json& json) {
    WireCoding::requireObject(json);
    WireNodeSettingsChange change;
    change.model = textChange(json, "model");
    change.permissionMode = textChange(json, "permissionMode");
    change.effort = textChange(json, "effort");
    change.claudePath = textChange(json, "claudePath");
    change.allowShells = WireCoding::optional<bool>(json, "allowShells");
    change.allowScreen = WireCoding::optional<bool>(json, "allowScreen");
    change.allowBypassPermissions = WireCoding::optional<bool>(json, "allowBypassPermissions");
    return change;
}

} // namespace vantle
