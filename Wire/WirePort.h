#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// A port tunnel: a port on 127.0.0.1 of this machine that carries each connection to a
// TCP port of another machine of the device network.
struct WirePort {
    UUID id{};
    // The other machine's device-network id.
    std::string machine{};
    std::string machineName{};
    // The TCP port on the other machine.
    std::int64_t port = 0;
    // The port on 127.0.0.1 where the tunnel listens.
    std::int64_t localPort = 0;
    std::optional<std::string> label{};
    // Connections the tunnel carries now.
    std::int64_t connections = 0;

    bool operator==(const WirePort&) const = default;
    VANTLE_WIRE_FIELDS(WirePort, id, machine, machineName, port, localPort, label, connections)
};

} // namespace vantle
