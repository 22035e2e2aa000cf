#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// A TCP port on which a process of this machine listens.
struct WireListeningPort {
    std::int64_t port = 0;
    // The listening program's process name.
    std::string process{};
    // The local address it listens on.
    std::string address{};

    bool operator==(const WireListeningPort&) const = default;
    VANTLE_WIRE_FIELDS(WireListeningPort, port, process, address)
};

} // namespace vantle
