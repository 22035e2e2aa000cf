#pragma once

#include "Core/JSONValue.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantle {

// One rate limit of the user's plan, as the status-line report gives it.
struct UsageLimit {
    std::int64_t usedPercent = 0;
    std::optional<std::chrono::system_clock::time_point> resetsAt;

    // A limit from a non-empty object with a numeric "used_percentage"; nothing otherwise.
    static std::optional<UsageLimit> parse(const JSONValue* value);

    bool operator==(const UsageLimit&) const = default;
};

} // namespace vantle
