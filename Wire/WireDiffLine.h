/*
 * Pairs the text of a diff line with its kind and gives each kind its text form.
 */
#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One line of a diff hunk.
struct WireDiffLine {
    enum class Kind { context, added, removed };

    Kind kind = Kind::context;
    std::string text{};

    bool operator==(const WireDiffLine&) const = default;
    VANTLE_WIRE_FIELDS(WireDiffLine, kind, text)
};

template <>
struct WireRawValues<WireDiffLine::Kind> {
    // These follow the order of Kind's enumerators.
    static constexpr std::array<std::string_view, 3> values{"context", "added", "removed"};
};

} // namespace vantle
