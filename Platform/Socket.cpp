#include "Platform/Socket.h"

namespace vantle {

// The parts of a socket that every system's body shares.

std::shared_ptr<Socket> Socket::listen(const std::string& host, std::uint16_t port, int backlog,
                                       Waiting accepting) {
    std::shared_ptr<Socket> socket = bind(host, port, accepting);
    socket->listen(backlog);
    return socket;
}

void Socket::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, sendPiece);
        writeBy(piece, Clock::now() + sendLimit());
        bytes.remove_prefix(piece.size());
    }
}

std::size_t Socket::writeWithoutWaiting(std::string_view bytes) {
    return sendWithoutWaiting(bytes, 0);
}

void Socket::setSendTimeout(std::chrono::milliseconds limit) {
    sendLimit_ = limit.count();
}

} // namespace vantle
