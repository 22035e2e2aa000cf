#pragma once

#include <chrono>

namespace vantle {

// A point in time as the wire carries it: milliseconds since 1970-01-01 00:00:00 UTC,
// held as the double that goes on the wire so that a decoded date compares exactly
// with the one that was sent.
struct WireDate {
    double milliseconds = 0;

    static WireDate from(std::chrono::system_clock::time_point time) {
        return {std::chrono::duration<double, std::milli>(time.time_since_epoch()).count()};
    }

    bool operator==(const WireDate&) const = default;
};

} // namespace vantle
