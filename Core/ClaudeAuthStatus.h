#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// What "claude auth status --json" reports about the login.
struct ClaudeAuthStatus {
    bool loggedIn = false;
    std::optional<std::string> authMethod;
    std::optional<std::string> subscriptionType;
    std::optional<std::string> email;

    // None unless the output is one JSON value whose "loggedIn" is a boolean; the other fields
    // are taken only when they are strings.
    static std::optional<ClaudeAuthStatus> parse(std::string_view output);

    friend bool operator==(const ClaudeAuthStatus&, const ClaudeAuthStatus&) = default;
};

} // namespace vantle
