#pragma once

#include "Wire/WireDisplay.h"

namespace vantle {

// One session of a workspace in the node-wide snapshot.
struct WireSession {
    UUID id{};
    std::string title{};
    WireDisplay display{};
    std::optional<std::string> lastMessage{};
    std::int64_t runningAgents = 0;
    // claude runs but has not reported a status line yet.
    bool starting = false;
    // Why claude could not be started.
    std::optional<std::string> launchError{};

    bool operator==(const WireSession&) const = default;
    VANTLE_WIRE_FIELDS(WireSession, id, title, display, lastMessage, runningAgents, starting, launchError)
};

} // namespace vantle
