/*
 * Picks the unit by the size of the gap and cuts fractions off instead of rounding.
 */
#include "Core/RemainingTime.h"

namespace vantle {

namespace {

// "<whole><unit>", or "<whole><unit> <part><partUnit>" when the part is not zero.
std::string twoUnits(long long whole, const char* unit, long long part, const char* partUnit) {
    std::string text = std::to_string(whole) + unit;
    if (part != 0)
        text += " " + std::to_string(part) + partUnit;
    return text;
}

} // namespace

std::string RemainingTime::text(std::chrono::system_clock::time_point until,
                                std::chrono::system_clock::time_point now) {
    // The cast drops part seconds, so 0.9 seconds left counts as 0 and reads "곧", as does a time
    // already past.
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(until - now).count();
    if (seconds <= 0)
        return "곧";
    if (seconds < 60)
        return "1분 미만";
    if (seconds < 3'600)
        return std::to_string(seconds / 60) + "분";
    if (seconds < 86'400)
        return twoUnits(seconds / 3'600, "시간", seconds / 60 % 60, "분");
    // 183,600 seconds are 2 days and 51 hours in all, 51 % 24 = 3, so "2일 3시간"; leftover minutes
    // are dropped.
    return twoUnits(seconds / 86'400, "일", seconds / 3'600 % 24, "시간");
}

} // namespace vantle
