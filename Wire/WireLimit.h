#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One usage limit of the plan: how much of it is used and when it resets.
struct WireLimit {
    std::int64_t usedPercent = 0;
    std::optional<WireDate> resetsAt{};

    bool operator==(const WireLimit&) const = default;
    VANTLE_WIRE_FIELDS(WireLimit, usedPercent, resetsAt)
};

} // namespace vantle
