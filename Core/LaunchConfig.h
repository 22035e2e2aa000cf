#pragma once

#include "Core/SessionDefaults.h"
#include "Platform/UUID.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// How one claude session is started: its command line and environment, and the hook settings
// document that points claude's hooks and status line back at the node.
struct LaunchConfig {
    class Mode {
    public:
        enum Value : std::uint8_t { new_, resume };
        constexpr Mode(Value value) : value(value) {}
        constexpr operator Value() const { return value; }
        // An existing transcript means the Claude session is continued.
        static Mode forSession(bool transcriptExists) { return transcriptExists ? resume : new_; }

    private:
        Value value;
    };

    std::string executable;
    std::vector<std::string> arguments; // without the executable
    std::map<std::string, std::string> environment;

    // The hook events the settings document installs, in this order.
    static constexpr std::array<std::string_view, 13> hookEvents{
        "UserPromptSubmit",   "PreToolUse",        "PostToolUse",
        "PostToolUseFailure", "PermissionRequest", "Notification",
        "SubagentStart",      "SubagentStop",      "Stop",
        "StopFailure",        "PreCompact",        "PostCompact",
        "SessionEnd"};
    static constexpr int eventTimeoutSeconds = 5;
    // A permission request is held until a device answers.
    static constexpr int permissionTimeoutSeconds = 600;

    // Variables of a running claude session that a child must not inherit from the node; the
    // names compare exactly.
    static const std::set<std::string, std::less<>>& parentSessionVariables();

    static LaunchConfig make(std::string executable, const UUID& sessionID, Mode mode,
                             std::string settingsPath, std::string token,
                             const std::map<std::string, std::string>& parentEnvironment,
                             const SessionDefaults& defaults);

    // The hook settings document for a session. Hooks and the status line post to `host` on the
    // node's port: the loopback address unless the node listens on one specific address.
    static std::string settingsJSON(int port, const UUID& routeID, std::string_view host = "127.0.0.1");

    friend bool operator==(const LaunchConfig&, const LaunchConfig&) = default;
};

} // namespace vantle
