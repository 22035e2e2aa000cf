#pragma once

#include "Wire/WireUsage.h"
#include "Wire/WireWorkspace.h"

namespace vantle {

// The node-wide snapshot that every authenticated device keeps on screen. The node sends
// it only when it differs from the last one sent, so equality covers every nested field.
struct WireState {
    // The state of the claude installation check.
    enum class Setup { checking, ready, notInstalled, notLoggedIn };

    UUID nodeID{};
    std::string nodeName{};
    std::string os{};
    Setup setup = Setup::checking;
    std::optional<std::string> claudeVersion{};
    // The e-mail address of the account claude is logged in with.
    std::optional<std::string> account{};
    // Absent while the plan usage holds no limit at all.
    std::optional<WireUsage> usage{};
    std::vector<WireWorkspace> workspaces{};
    // The setup terminal (login, logout or installation), while one exists.
    std::optional<UUID> setupTerminal{};
    // The shells outside every workspace; absent, not empty, when there are none.
    std::optional<std::vector<WireShell>> shells{};

    bool operator==(const WireState&) const = default;
    VANTLE_WIRE_FIELDS(WireState, nodeID, nodeName, os, setup, claudeVersion, account, usage, workspaces,
                       setupTerminal, shells)
};

template <>
struct WireRawValues<WireState::Setup> {
    static constexpr std::array<std::string_view, 4> values{"checking", "ready", "notInstalled",
                                                            "notLoggedIn"};
};

} // namespace vantle
