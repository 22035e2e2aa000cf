#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One open plain shell terminal; its id is also the terminal id devices attach to.
struct WireShell {
    UUID id{};
    std::string title{};

    bool operator==(const WireShell&) const = default;
    VANTLE_WIRE_FIELDS(WireShell, id, title)
};

} // namespace vantle
