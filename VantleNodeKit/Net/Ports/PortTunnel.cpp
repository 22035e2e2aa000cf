#include "VantleNodeKit/Net/Ports/PortTunnel.h"

#include "Platform/NodeLog.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

#include <algorithm>
#include <thread>

namespace vantle {

namespace {

constexpr std::size_t chunkBytes = 65536;
constexpr double probeSeconds = 0.3;
constexpr double refusalBodySeconds = 5;
// After a failed accept (descriptors used up, for one), so the loop does not spin on it.
constexpr auto acceptBackoff = std::chrono::milliseconds(100);

// Copies one direction until its end. The end of the stream is passed on as the end of sending, so a
// peer that finished its request still gets the whole reply; a failure ends the whole connection.
void pump(Socket& from, Socket& to) {
    try {
        while (std::optional<std::string> bytes = from.read(chunkBytes))
            to.write(*bytes);
        to.shutdownWrite();
    } catch (const std::exception&) {
        from.close();
        to.close();
    }
}

} // namespace

std::shared_ptr<PortTunnel> PortTunnel::create(UUID id, std::shared_ptr<Socket> listener, Opener open,
                                               std::string label, std::function<void()> onChange) {
    return std::shared_ptr<PortTunnel>(
        new PortTunnel(id, std::move(listener), std::move(open), std::move(label), std::move(onChange)));
}

PortTunnel::PortTunnel(UUID id, std::shared_ptr<Socket> listener, Opener open, std::string label,
                       std::function<void()> onChange)
    : id(id), localPort(listener->localPort()), listener(std::move(listener)), open(std::move(open)),
      label(std::move(label)), onChange(std::move(onChange)) {}

void PortTunnel::start() {
    {
        std::lock_guard guard(lock);
        if (stopped || started)
            return;
        started = true;
    }
    std::thread([self = shared_from_this()] { self->acceptLoop(); }).detach();
}

void PortTunnel::stop() {
    std::map<const Socket*, std::shared_ptr<Socket>> open;
    bool running = false;
    bool alreadyStopped = false;
    {
        std::lock_guard guard(lock);
        open = std::exchange(sockets, {});
        running = started && !stopped;
        alreadyStopped = stopped;
        stopped = true;
    }
    for (const auto& [key, socket] : open)
        socket->close();
    if (!alreadyStopped)
        listener->close(); // wakes the accept loop's wait
    if (running)
        loopEnded.wait();
}

int PortTunnel::count() const {
    std::lock_guard guard(lock);
    return connections;
}

void PortTunnel::acceptLoop() {
    for (;;) {
        try {
            listener->waitReadable(-1); // stop closes the listener, which ends the wait
            {
                std::lock_guard guard(lock);
                if (stopped)
                    break;
            }
            std::shared_ptr<Socket> client = listener->accept();
            std::thread([self = shared_from_this(), client] { self->serve(client); }).detach();
        } catch (const std::exception&) {
            std::this_thread::sleep_for(acceptBackoff);
        }
    }
    loopEnded.happen();
}

void PortTunnel::serve(std::shared_ptr<Socket> client) {
    if (!track(client)) {
        client->close();
        return;
    }
    changeCount(+1);
    try {
        auto remote = open();
        if (!remote)
            report(remote.error().message);
        else if (track(remote->socket))
            relay(client, std::move(*remote));
        else
            remote->socket->close();
    } catch (const std::exception& error) {
        report(error.what());
    }
    client->close();
    untrack(client);
    changeCount(-1);
}

void PortTunnel::relay(const std::shared_ptr<Socket>& client, Remote remote) {
    const std::shared_ptr<Socket> server = remote.socket;
    std::thread back([client, server, leftover = std::move(remote.leftover)] {
        try {
            if (!leftover.empty())
                client->write(leftover);
        } catch (const std::exception&) {
            client->close();
            server->close();
            return;
        }
        pump(*server, *client);
    });
    pump(*client, *server);
    back.join();
    client->close();
    server->close();
    untrack(server);
}

bool PortTunnel::track(const std::shared_ptr<Socket>& socket) {
    std::lock_guard guard(lock);
    if (stopped)
        return false;
    sockets[socket.get()] = socket;
    return true;
}

void PortTunnel::untrack(const std::shared_ptr<Socket>& socket) {
    std::lock_guard guard(lock);
    sockets.erase(socket.get());
}

void PortTunnel::changeCount(int delta) {
    {
        std::lock_guard guard(lock);
        connections += delta;
    }
    onChange();
}

void PortTunnel::report(const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(lock);
        if (lastFailure && lastFailure->first == text && now - lastFailure->second < failureQuiet)
            return;
        lastFailure = {text, now};
    }
    NodeLog::error("포트 연결(" + label + ")을 잇지 못했어요: " + text);
}

std::vector<int> PortTunnel::preferredLocalPorts(int remotePort, std::optional<int> previous) {
    std::vector<int> candidates;
    if (previous)
        candidates.push_back(*previous);
    if (std::ranges::find(remoteAccessPorts, remotePort) != remoteAccessPorts.end())
        for (int offset = 0; offset < 10; ++offset)
            candidates.push_back(remotePort + 10000 + offset);
    else
        for (int offset = 0; offset <= 10; ++offset)
            candidates.push_back(remotePort + offset);
    std::vector<int> kept;
    for (int port : candidates)
        if (port >= 1 && port <= 65535 && std::ranges::find(kept, port) == kept.end())
            kept.push_back(port);
    return kept;
}

std::shared_ptr<Socket> PortTunnel::listen(const std::vector<int>& preferred) {
    for (int port : preferred) {
        const auto candidate = static_cast<std::uint16_t>(port);
        if (Socket::accepts("127.0.0.1", candidate, probeSeconds))
            continue;
        try {
            return Socket::listen("127.0.0.1", candidate, backlog);
        } catch (const std::exception&) {
        }
    }
    try {
        return Socket::listen("127.0.0.1", 0, backlog);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::expected<PortTunnel::Remote, Failure> PortTunnel::connect(const NetHub::Window& window,
                                                               const std::string& secret,
                                                               const std::string& machine, int port,
                                                               double timeout) {
    std::shared_ptr<Socket> socket;
    try {
        socket = Socket::connect(window.address(), window.port);
    } catch (const std::exception&) {
        return std::unexpected(Failure{"기기 네트워크 도우미(vantle-net)의 로컬 창구에 닿지 못했어요"});
    }
    try {
        const std::string target = machine + ":" + std::to_string(port);
        socket->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n" + MeshMark::header +
                      ": " + secret + "\r\n\r\n");
        HTTPClient::ReceivedHead received = HTTPClient::readHead(*socket, timeout);
        const int status = received.head.status;
        if (status == 200)
            return Remote{socket, std::move(received.leftover)};
        std::string body;
        try {
            body = HTTPClient::readBody(*socket, received.head, std::move(received.leftover), "CONNECT",
                                        refusalBodySeconds);
        } catch (const std::exception&) {
        }
        const std::string repaired = Unicode::repaired(body);
        const std::string text(Unicode::trimWhitespaceAndLineBreaks(repaired));
        const std::string code = " (HTTP " + std::to_string(status) + ")";
        socket->close();
        return std::unexpected(Failure{text.empty() ? "로컬 창구가 거절했어요" + code : text + code});
    } catch (const std::exception& error) {
        socket->close();
        return std::unexpected(Failure{error.what()});
    }
}

} // namespace vantle
