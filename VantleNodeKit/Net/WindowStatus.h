#pragma once

#include "Platform/Failure.h"
#include "VantleNodeKit/Net/NetHub.h"
#include "Wire/WireCoding.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// What the mesh helper's local window says of this machine and the others in the network.
struct WindowStatus {
    struct Peer {
        std::string id{};
        std::string hostname{};
        std::optional<std::string> os{};
        bool online = false;
        // Reached directly rather than through a relay.
        std::optional<bool> direct{};
        std::optional<std::string> relay{};

        friend bool operator==(const Peer&, const Peer&) = default;
        VANTLE_WIRE_FIELDS(Peer, id, hostname, os, online, direct, relay)
    };

    std::string id{};
    std::string hostname{};
    // The hosted-service user this machine is signed in as.
    std::optional<std::string> user{};
    std::vector<Peer> peers{};

    static constexpr double timeoutSeconds = 5;

    // GET /status of the window with the mesh mark; a failure when the window cannot be reached,
    // answers with another status than 200 or with a body that is not a status.
    static std::expected<WindowStatus, Failure> fetch(const NetHub::Window& window,
                                                      const std::string& secret);

    friend bool operator==(const WindowStatus&, const WindowStatus&) = default;
    VANTLE_WIRE_FIELDS(WindowStatus, id, hostname, user, peers)
};

} // namespace vantle
