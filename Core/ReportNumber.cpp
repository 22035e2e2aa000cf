#include "Core/ReportNumber.h"

#include <cmath>

namespace vantle {

namespace {

// Converts only what an int64 holds: anything else would be undefined behaviour.
std::optional<std::int64_t> integer(double whole) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(whole) || whole >= limit || whole < -limit)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

} // namespace

std::optional<std::int64_t> ReportNumber::rounded(const JSONValue* value) {
    const double* number = value ? value->numberValue() : nullptr;
    return number ? integer(std::round(*number)) : std::nullopt;
}

std::optional<std::int64_t> ReportNumber::truncated(const JSONValue* value) {
    const double* number = value ? value->numberValue() : nullptr;
    return number ? integer(std::trunc(*number)) : std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> ReportNumber::time(const JSONValue* value) {
    using Clock = std::chrono::system_clock;
    const double* seconds = value ? value->numberValue() : nullptr;
    // The clock counts in nanoseconds and spans about 292 years either side of 1970.
    constexpr double limit = 9.0e9;
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) >= limit)
        return std::nullopt;
    auto since1970 = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
    return Clock::time_point(since1970);
}

} // namespace vantle
