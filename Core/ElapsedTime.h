#pragma once

#include <string>

namespace vantle {

// A duration as Korean text: "45초", "1분 1초", "1시간 1분".
struct ElapsedTime {
    // Whole seconds, fractions cut off; negative and non-finite durations count as 0, and
    // durations beyond the 64-bit range as its end.
    static std::string text(double seconds);
};

} // namespace vantle
