#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// What a session is doing, in one line.
struct WireDisplay {
    enum class State { idle, working, finished, awaitingPermission, exited };

    State state = State::idle;
    // Pending permission requests; sent with awaitingPermission.
    std::optional<std::int64_t> count{};
    // The claude process's exit code; sent with exited.
    std::optional<std::int32_t> code{};

    bool operator==(const WireDisplay&) const = default;
    VANTLE_WIRE_FIELDS(WireDisplay, state, count, code)
};

template <>
struct WireRawValues<WireDisplay::State> {
    static constexpr std::array<std::string_view, 5> values{"idle", "working", "finished",
                                                            "awaitingPermission", "exited"};
};

} // namespace vantle
