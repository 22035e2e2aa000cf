#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The plan-usage lines of claude's "/usage" text ("Current session: 12% used · resets 3pm
// (Asia/Seoul)", "Current week (all models): ...").
struct UsageReport {
    using Time = std::chrono::system_clock::time_point;

    struct Scope {
        enum class Kind { session, week };
        Kind kind = Kind::session;
        // For a week: the model the limit applies to; none for the limit over all models.
        std::optional<std::string> model;

        static Scope session() { return {Kind::session, std::nullopt}; }
        static Scope week(std::optional<std::string> model) { return {Kind::week, std::move(model)}; }
        friend bool operator==(const Scope&, const Scope&) = default;
    };

    struct Entry {
        Scope scope;
        std::int64_t usedPercent = 0;
        std::optional<Time> resetsAt;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<Entry> entries; // in the order of their lines

    // Never fails: lines that are not usage lines are skipped. Reset texts without a zone of their
    // own are read in `timeZone` (an IANA name).
    static UsageReport parse(std::string_view text, Time now, std::string_view timeZone);

    // The week entries of one named model, in order.
    std::vector<Entry> modelWeeks() const;

    // The time a reset text means: "Mar 5 at 3:30pm" or "Mar 5 at 3pm" on that day of the
    // current year (a year later when that lies more than a day back), "3:30pm" or "3pm" the next
    // such time after `now`. None for any other text.
    static std::optional<Time> resetDate(std::string_view text, Time now, std::string_view zone);

    friend bool operator==(const UsageReport&, const UsageReport&) = default;
};

} // namespace vantle
