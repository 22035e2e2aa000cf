#pragma once

#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantle {

// The node's HTTP/1.1 listener: one accept thread and one thread per connection, each
// connection carrying one request. The handler runs on the connection's thread; after it
// returns the request is answered 500 unless the handler answered it or took the socket.
class HTTPServer {
public:
    using Request = HTTPServerRequest;
    using Response = HTTPServerResponse;
    using Handler = std::function<void(const std::shared_ptr<HTTPConnection>&, const Request&)>;

    // Limits that keep misbehaving or hostile peers from exhausting the node: open
    // connections beyond the cap are closed at once, a request must arrive whole within
    // the deadline or its connection is closed without an answer, and an answer the peer
    // has not taken whole within the send time limit is abandoned.
    struct Limits {
        std::size_t maxConnections = 256;
        std::chrono::milliseconds requestDeadline{60'000};
        std::chrono::milliseconds sendTimeout = Socket::sendStallLimit;
    };

    // After accept fails for lack of descriptors the loop pauses this long: the listener
    // stays readable, so retrying at once would spin a core.
    static constexpr std::chrono::milliseconds exhaustionPause{100};

    HTTPServer(std::string host, std::uint16_t port, Handler handler);
    HTTPServer(std::string host, std::uint16_t port, Handler handler, Limits limits);
    // Stops the accept loop; connections being served run to their end.
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Listens and starts accepting; returns the bound port. Throws SocketError.
    std::uint16_t start();
    // Ends the accept loop and waits for it (within about a quarter second); the port is
    // free again when this returns.
    void stop();
    // Connections whose threads are still running.
    std::size_t openConnections() const;

private:
    struct Shared;

    static void acceptLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Socket> listener);
    static void admit(const std::shared_ptr<Shared>& shared, std::shared_ptr<Socket> socket);
    static void serve(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Socket>& socket);

    std::string host_;
    std::uint16_t port_;
    std::shared_ptr<Shared> shared_;
};

} // namespace vantle
