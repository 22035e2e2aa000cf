#pragma once

#include "Core/ClaudeAuthStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The node's view of the claude installation, and the claude commands that check and change it.
class ClaudeSetup {
public:
    enum Value : std::uint8_t { checking, notInstalled, notLoggedIn, ready };

    constexpr ClaudeSetup(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static const std::vector<std::string>& authStatusArguments();
    static const std::vector<std::string>& logoutArguments();
    // "--console" logs in with a Console account, "--claudeai" with a Claude subscription.
    static std::vector<std::string> loginArguments(bool console);

    // Downloads Claude Code's published installer and runs it: in PowerShell on Windows, in the
    // user's shell elsewhere.
    static constexpr std::string_view windowsInstallCommand = "irm https://claude.ai/install.ps1 | iex";
    static constexpr std::string_view installCommand = "curl -fsSL https://claude.ai/install.sh | bash";

    // A login check that failed or printed nothing readable does not hold the user back.
    static ClaudeSetup evaluate(const std::optional<std::string>& executable,
                                const std::optional<ClaudeAuthStatus>& auth);

private:
    Value value;
};

} // namespace vantle
