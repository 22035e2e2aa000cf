/*
 * Exchanges raw bytes with a server over a plain socket, collecting the reply until the server
 * ends it or time runs out.
 */
#include "TestServer.h"

#include "Platform/SocketError.h"

namespace vantle {

std::string roundTrip(std::uint16_t port, const std::string& bytes, double timeoutSeconds) {
    auto socket = Socket::connect("127.0.0.1", port);
    socket->write(bytes);
    return replyOn(*socket, timeoutSeconds);
}

std::string replyOn(Socket& socket, double timeoutSeconds) {
    std::string reply;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The wait is what remains until one fixed deadline, so a trickling reply cannot stretch it: 2
    // seconds into a timeout of 5, it is 3.
    while (socket.waitReadable(
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count())) {
        std::optional<std::string> chunk;
        try {
            chunk = socket.read(65536);
        } catch (const SocketError&) {
            break; // reset: what arrived before stands
        }
        if (!chunk) {
            break;
        }
        reply += *chunk;
    }
    return reply;
}

} // namespace vantle
