#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// The sub-agent that a tool call launches; present (possibly as {}) for every launch.
struct WireAgentCall {
    std::optional<std::string> description{};
    std::optional<std::string> type{};

    bool operator==(const WireAgentCall&) const = default;
    VANTLE_WIRE_FIELDS(WireAgentCall, description, type)
};

} // namespace vantle
