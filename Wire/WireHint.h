#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// What a session's terminal shows while claude starts and has not reported yet.
struct WireHint {
    enum class Kind { folderTrust, blankScreen, waitingInTerminal };

    Kind kind = Kind::folderTrust;

    bool operator==(const WireHint&) const = default;
    VANTLE_WIRE_FIELDS(WireHint, kind)
};

template <>
struct WireRawValues<WireHint::Kind> {
    static constexpr std::array<std::string_view, 3> values{"folderTrust", "blankScreen",
                                                            "waitingInTerminal"};
};

} // namespace vantle
