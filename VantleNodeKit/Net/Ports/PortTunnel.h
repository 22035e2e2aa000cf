#pragma once

#include "Platform/Failure.h"
#include "Platform/OnceEvent.h"
#include "Platform/Socket.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Net/NetHub.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// The local end of one port tunnel: a listener on 127.0.0.1 whose every accepted connection is joined,
// byte for byte, to a connection to a port of another machine, made through the mesh helper's window.
// Shared by the port service and the tunnel's own threads: one accept thread, two per connection.
class PortTunnel : public std::enable_shared_from_this<PortTunnel> {
public:
    // A connection to the other machine, with the bytes that arrived right after the window's answer.
    struct Remote {
        std::shared_ptr<Socket> socket;
        std::string leftover;
    };
    // Makes the remote connection for one accepted client, or says why it cannot.
    using Opener = std::function<std::expected<Remote, Failure>()>;

    // Remote ports whose local ports are moved by 10000, since this PC usually serves them itself.
    static constexpr std::array<int, 3> remoteAccessPorts{22, 3389, 5900};
    static constexpr int backlog = 64;
    // Identical failures of one tunnel are logged at most once in this time.
    static constexpr std::chrono::seconds failureQuiet{30};

    // Listening already, but accepting nothing until start().
    static std::shared_ptr<PortTunnel> create(UUID id, std::shared_ptr<Socket> listener, Opener open,
                                              std::string label, std::function<void()> onChange);

    // Runs the accept loop on a thread of its own.
    void start();
    // Closes the listener and every relay; returns once the accept loop has ended. Any thread, any time.
    void stop();
    // Connections being served, including those still waiting for the window.
    int count() const;

    const UUID id;
    const std::uint16_t localPort;

    // The local ports to try, best first, without duplicates or ports outside 1...65535.
    static std::vector<int> preferredLocalPorts(int remotePort, std::optional<int> previous);
    // A listener on 127.0.0.1 at the first candidate nothing answers on and that binds, else at a port
    // the system picks; none when even that fails.
    static std::shared_ptr<Socket> listen(const std::vector<int>& preferred);
    // A connection to `machine`:`port` through the window's CONNECT; each wait is limited to `timeout`.
    // A window that cannot be reached, refuses or breaks off is a failure in the user's words.
    static std::expected<Remote, Failure> connect(const NetHub::Window& window, const std::string& secret,
                                                  const std::string& machine, int port, double timeout);

private:
    PortTunnel(UUID id, std::shared_ptr<Socket> listener, Opener open, std::string label,
               std::function<void()> onChange);

    void acceptLoop();
    void serve(std::shared_ptr<Socket> client);
    void relay(const std::shared_ptr<Socket>& client, Remote remote);
    bool track(const std::shared_ptr<Socket>& socket);
    void untrack(const std::shared_ptr<Socket>& socket);
    void changeCount(int delta);
    void report(const std::string& failure);

    const std::shared_ptr<Socket> listener;
    const Opener open;
    const std::string label;
    const std::function<void()> onChange;

    mutable std::mutex lock; // guards the fields below; never held while calling out
    bool stopped = false;
    bool started = false;
    std::map<const Socket*, std::shared_ptr<Socket>> sockets;
    int connections = 0;
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> lastFailure;

    OnceEvent loopEnded;
};

} // namespace vantle
