#pragma once

#include "Core/ClaudeSetup.h"
#include "Core/PlanUsage.h"
#include "Core/SessionDisplay.h"
#include "Wire/WireState.h"

#include <chrono>
#include <optional>

namespace vantle {

// The core values of the node-wide snapshot in their wire form.
struct WireStateBuilder {
    // A count only with awaitingPermission, a code only with exited.
    static WireDisplay display(const SessionDisplay& display);
    // Field for field, in the plan usage's order; nothing rounded, filtered or reordered.
    static WireUsage usage(const PlanUsage& usage,
                           std::optional<std::chrono::system_clock::time_point> checkedAt);
    // The state of the same name (the two declare their states in different orders).
    static WireState::Setup setup(ClaudeSetup setup);
};

} // namespace vantle
