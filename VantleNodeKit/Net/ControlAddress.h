#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Where the network's control server listens, and how this PC reaches its own control server.
struct ControlAddress {
    // ":" and the port of an http or https URL with a host: its own port, else 443 or 80.
    static std::optional<std::string> listen(std::string_view url);
    // The http URL of a listen address "host:port"; a wildcard or missing host becomes 127.0.0.1.
    static std::optional<std::string> selfURL(std::string_view listen);
};

} // namespace vantle
