#pragma once

#include "Platform/Failure.h"
#include "Wire/WireNodeSettingsChange.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantle {

// What the PC's owner sets for the node from a device: the defaults of new claude sessions, a fixed
// claude executable, and whether devices may open shells, see the screen and let sessions skip
// permission checks. Kept in settings.json.
struct NodeSettings {
    using IsExecutable = std::function<bool(const std::string&)>;

    std::optional<std::string> model;
    std::optional<std::string> permissionMode;
    std::optional<std::string> effort;
    std::optional<std::string> claudePath;
    bool allowShells = true;
    bool allowScreen = true;
    bool allowBypassPermissions = false;

    // The defaults when there is no file; a file that does not decode is logged and turns every
    // permission of the PC off, since nobody can tell which of them its owner had turned off.
    static NodeSettings load(const std::filesystem::path& file);
    // Pretty-printed with sorted keys; absent texts are left out.
    std::string encoded() const;

    // The settings with the change made; the first refusal refuses all of it. Only a device attached
    // to this PC itself (`direct`) may change its permissions or the claude path.
    std::expected<NodeSettings, Failure> applying(const WireNodeSettingsChange& change, bool direct,
                                                  const IsExecutable& isExecutable = isExecutableFile) const;

    static bool isExecutableFile(const std::string& path);

    friend bool operator==(const NodeSettings&, const NodeSettings&) = default;
};

} // namespace vantle
