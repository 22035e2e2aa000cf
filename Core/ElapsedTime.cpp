/*
 * Formats a duration in Korean using at most two units.
 */
#include "Core/ElapsedTime.h"

#include <cmath>
#include <cstdint>

namespace vantle {

std::string ElapsedTime::text(double seconds) {
    constexpr double limit = 9223372036854775807.0;
    std::int64_t s = 0;
    // The limit rounds to 2^63 as a double, which the cast could not hold. Negative values and NaN
    // fail both tests and stay 0.
    if (seconds >= limit) {
        s = INT64_MAX;
    } else if (seconds >= 1) {
        s = static_cast<std::int64_t>(std::trunc(seconds));
    }
    if (s < 60) {
        return std::to_string(s) + "초";
    }
    if (s < 3600) {
        std::string text = std::to_string(s / 60) + "분";
        if (s % 60 != 0) {
            text += " " + std::to_string(s % 60) + "초";
        }
        return text;
    }
    std::string text = std::to_string(s / 3600) + "시간";
    // Leftover seconds are dropped: 3725 gives "1시간 2분", 3659 just "1시간".
    if (s % 3600 >= 60) {
        text += " " + std::to_string(s % 3600 / 60) + "분";
    }
    return text;
}

} // namespace vantle
