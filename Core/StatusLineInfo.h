#pragma once

#include "Core/JSONValue.h"
#include "Core/UsageLimit.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantle {

// What the node keeps of claude's latest status-line report. A field is absent when the
// report lacks it or holds it with another JSON type.
struct StatusLineInfo {
    // The display name, else the model id.
    std::optional<std::string> model;
    std::optional<std::string> modelID;
    std::optional<std::string> effort;
    std::optional<std::string> sessionName;
    std::optional<std::int64_t> contextPercent;
    std::optional<double> costUSD;
    std::optional<std::string> transcriptPath;
    std::optional<std::int64_t> contextTokens;
    std::optional<std::int64_t> contextWindowSize;
    std::optional<UsageLimit> fiveHour;
    std::optional<UsageLimit> sevenDay;
    std::optional<UsageLimit> spendLimit;

    // Never fails: a report that is not an object gives every field absent.
    static StatusLineInfo parse(const JSONValue& report);

    // The model, context use and cost, each where known, on one line.
    std::string summary() const;

    bool operator==(const StatusLineInfo&) const = default;
};

} // namespace vantle
