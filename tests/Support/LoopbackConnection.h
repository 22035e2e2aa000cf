#pragma once

#include "Platform/Socket.h"
#include "Platform/SocketPoller.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vantle::test {

// A listener on loopback with one connection accepted: the client's end and the node's end.
struct LoopbackConnection {
    std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 8);
    std::shared_ptr<Socket> client = Socket::connect("127.0.0.1", listener->localPort());
    std::shared_ptr<Socket> served = listener->accept();
};

// The sockets the poller finds readable within `limit` from now; none waits without a limit.
inline std::vector<SystemHandle> readable(SocketPoller& poller,
                                          std::optional<std::chrono::milliseconds> limit) {
    const std::span<const SystemHandle> ready =
        poller.wait(limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt);
    return {ready.begin(), ready.end()};
}

} // namespace vantle::test
