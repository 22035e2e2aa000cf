#pragma once

#include "Core/UsageLimit.h"
#include "Core/UsageReport.h"

#include <optional>
#include <string>
#include <vector>

namespace vantle {

// The plan's usage limits as devices are shown them: the session window and the week from the
// latest status-line report where it has them, else from the last "/usage" report, and the week
// limits of single models from that report.
struct PlanUsage {
    struct ModelLimit {
        std::string name;
        UsageLimit limit;
        friend bool operator==(const ModelLimit&, const ModelLimit&) = default;
    };

    std::optional<UsageLimit> session;
    std::optional<UsageLimit> week;
    std::vector<ModelLimit> models;

    static PlanUsage combine(const std::optional<UsageLimit>& fiveHour,
                             const std::optional<UsageLimit>& sevenDay,
                             const std::optional<UsageReport>& report);

    bool isEmpty() const { return !session && !week && models.empty(); }

    friend bool operator==(const PlanUsage&, const PlanUsage&) = default;
};

} // namespace vantle
