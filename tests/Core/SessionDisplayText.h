/*
 * Turns a session's display into a short word for test failures, adding the count or exit code
 * where the display has one, and lets GoogleTest print it.
 */
#pragma once

#include "Core/SessionDisplay.h"

#include <ostream>
#include <string>

namespace vantle {

// A session's display as tests name it: "awaiting 2", "exited 3", "working", "finished", "idle".
inline std::string displayText(const SessionDisplay& display) {
    if (auto waiting = display.as<SessionDisplay::AwaitingPermission>())
        return "awaiting " + std::to_string(waiting->count);
    if (auto exited = display.as<SessionDisplay::Exited>())
        return "exited " + std::to_string(exited->code);
    if (display.is<SessionDisplay::Working>())
        return "working";
    return display.is<SessionDisplay::Finished>() ? "finished" : "idle";
}

// Has to stay in the namespace of SessionDisplay, where GoogleTest finds it by argument-dependent
// lookup.
inline void PrintTo(const SessionDisplay& display, std::ostream* out) {
    *out << displayText(display);
}

} // namespace vantle
