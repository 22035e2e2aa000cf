#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The per-user launchd agent that starts the node at login on macOS. Nothing on this system installs
// it; the property list is kept here so that the macOS build writes the same agent.
struct LaunchAgent {
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* label = "com.vantle.vantle-node";

    // ~/Library/LaunchAgents/<label>.plist
    static std::string plistURL(const Environment& environment);
    // ~/Library/Logs/vantle-node.log
    static std::string logURL(const Environment& environment);

    // The agent's XML property list: it starts the executable with the arguments at load and keeps it
    // running, with the variables of the environment that the node needs, its output going to the log.
    // None when a text holds what a property list cannot carry (invalid UTF-8, a control character
    // other than tab and line breaks).
    static std::optional<std::string> plist(std::string_view executable,
                                            const std::vector<std::string>& arguments,
                                            const Environment& environment, std::string_view log);
};

} // namespace vantle
