/*
 * Carries a session's status-line values, each optional so that an unknown value stays distinct
 * from zero or empty text.
 */
#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// The values of a session's last status-line report.
struct WireStatus {
    std::optional<std::string> model{};
    std::optional<std::string> modelID{};
    std::optional<std::string> effort{};
    std::optional<std::int64_t> contextPercent{};
    std::optional<std::int64_t> contextTokens{};
    std::optional<std::int64_t> contextWindowSize{};

    // Absence counts: an absent contextPercent differs from 0, which also makes the enclosing
    // WireSessionDetail differ.
    bool operator==(const WireStatus&) const = default;
    VANTLE_WIRE_FIELDS(WireStatus, model, modelID, effort, contextPercent, contextTokens, contextWindowSize)
};

} // namespace vantle
