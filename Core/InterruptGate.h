#pragma once

#include "Core/SessionDisplay.h"

#include <chrono>
#include <optional>

namespace vantle {

// Spaces interrupts: claude gets at most one every two seconds, and only while it works.
struct InterruptGate {
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds minimumInterval{2};

    // When the last interrupt was let through.
    std::optional<Instant> last;

    // The gate after an interrupt at `now`, or nothing when none may go out now.
    std::optional<InterruptGate> interrupting(const SessionDisplay& display, Instant now) const;

    bool operator==(const InterruptGate&) const = default;
};

} // namespace vantle
