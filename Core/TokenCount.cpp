#include "Core/TokenCount.h"

#include <charconv>
#include <cmath>

namespace vantle {

namespace {

// The quotient to one decimal, halves away from zero, without the decimal when it is whole.
std::string shortened(double quotient) {
    double tenths = std::round(quotient * 10) / 10;
    char buffer[64];
    bool whole = tenths == std::trunc(tenths);
    auto end =
        std::to_chars(buffer, buffer + sizeof buffer, tenths, std::chars_format::fixed, whole ? 0 : 1).ptr;
    return std::string(buffer, end);
}

} // namespace

std::string TokenCount::text(std::int64_t count) {
    if (count <= 999)
        return std::to_string(count);
    if (count <= 999'999)
        return shortened(static_cast<double>(count) / 1'000) + "K";
    return shortened(static_cast<double>(count) / 1'000'000) + "M";
}

} // namespace vantle
