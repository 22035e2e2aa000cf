#pragma once

#include "Core/JSONValue.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantle {

// Numbers of claude's reports as the node keeps them. A member that is absent, not a JSON
// number, or too large for what it becomes reads as absent.
struct ReportNumber {
    // Rounded to the nearest integer, halves away from zero (percentages).
    static std::optional<std::int64_t> rounded(const JSONValue* value);
    // The fraction dropped (token counts, window sizes).
    static std::optional<std::int64_t> truncated(const JSONValue* value);
    // Seconds since 1970.
    static std::optional<std::chrono::system_clock::time_point> time(const JSONValue* value);
};

} // namespace vantle
