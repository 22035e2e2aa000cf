#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One step of setting up Claude Code on this machine, run from a device.
enum class WireSetupAction { install, login, loginConsole, logout, recheck };

template <>
struct WireRawValues<WireSetupAction> {
    static constexpr std::array<std::string_view, 5> values{"install", "login", "loginConsole", "logout",
                                                            "recheck"};
};

} // namespace vantle
