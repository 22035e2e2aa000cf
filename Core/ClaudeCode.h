#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// What the node relies on of the claude command beyond the formats that its own types read: the
// names by which a session's hooks prove they come from the node's child, and the installation
// check.
struct ClaudeCode {
    // Set in every claude session's environment; claude fills the hook header from it.
    static constexpr std::string_view tokenVariable = "VANTLE_TOKEN";
    // The header of every hook and status-line post, carrying the session's token.
    static constexpr std::string_view tokenHeader = "X-Vantle-Token";

    // Run as the installation check: claude starts and prints its version.
    static const std::vector<std::string>& versionArguments() {
        static const std::vector<std::string> arguments{"--version"};
        return arguments;
    }
};

} // namespace vantle
