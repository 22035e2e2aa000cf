/*
 * Merges plan limits from two sources into one value. Directly supplied limits win, the report
 * fills the gaps, and the per-model weeks come from the report alone.
 */
#include "Core/PlanUsage.h"

#include <algorithm>

namespace vantle {

namespace {

UsageLimit limitOf(const UsageReport::Entry& entry) {
    return {entry.usedPercent, entry.resetsAt};
}

std::optional<UsageLimit> firstEntry(const std::optional<UsageReport>& report,
                                     const UsageReport::Scope& scope) {
    if (!report)
        return std::nullopt;
    // The search compares whole scopes and stops at the first equal one, so a later duplicate is
    // ignored. A missing report or scope gives no limit.
    const auto found = std::ranges::find(report->entries, scope, &UsageReport::Entry::scope);
    return found == report->entries.end() ? std::nullopt : std::optional(limitOf(*found));
}

} // namespace

PlanUsage PlanUsage::combine(const std::optional<UsageLimit>& fiveHour,
                             const std::optional<UsageLimit>& sevenDay,
                             const std::optional<UsageReport>& report) {
    PlanUsage usage;
    // The two limits are chosen independently: with `fiveHour` given and `sevenDay` absent, the
    // session comes from the former and the week from the report.
    usage.session = fiveHour ? fiveHour : firstEntry(report, UsageReport::Scope::session());
    // The week scope without a model stands for the overall week, as opposed to the model weeks
    // below.
    usage.week = sevenDay ? sevenDay : firstEntry(report, UsageReport::Scope::week(std::nullopt));
    if (report) {
        // The dereference needs a model in each entry that `modelWeeks()` yields. Without a
        // report, `models` stays empty.
        for (const UsageReport::Entry& entry : report->modelWeeks())
            usage.models.push_back({*entry.scope.model, limitOf(entry)});
    }
    return usage;
}

} // namespace vantle
