#include "Platform/Socket.h"

#include "Platform/SocketError.h"

#include <algorithm>

namespace vantle {

// The parts of a socket that every system's body shares.

std::shared_ptr<Socket> Socket::listen(const std::string& host, std::uint16_t port, int backlog,
                                       Waiting accepting) {
    std::shared_ptr<Socket> socket = bind(host, port, accepting);
    socket->listen(backlog);
    return socket;
}

void Socket::write(std::string_view bytes) {
    writeAtPace(bytes);
}

// The pace begins anew when less than a piece waits for the peer: no piece can be due that it has not been
// sent whole, as with a trickle of small messages on a link that always has a few of them on their way.
// Each wait for room ends after a tenth of the limit at most, and what the peer took meanwhile is counted
// then: a piece counts as taken about when it was, also where the system reports room only once the peer
// has taken much of what it holds.
void Socket::writeAtPace(std::string_view bytes, int flags) {
    std::lock_guard guard(paceLock_);
    const std::uint64_t taken = takenBytes();
    if (!pace_ || sent_ - taken < sendPiece) {
        pace_.emplace(sendLimit(), sendPiece, taken, Clock::now());
    }
    for (;;) {
        const std::size_t sent = sendWithoutWaiting(bytes, flags);
        sent_ += sent;
        bytes.remove_prefix(sent);
        if (bytes.empty()) {
            return;
        }
        waitForRoom(std::min(pace_->due(), Clock::now() + sendLimit() / 10));
        if (!pace_->kept(takenBytes(), Clock::now())) {
            throw SocketError("send", sendTimedOut);
        }
    }
}

std::size_t Socket::writeWithoutWaiting(std::string_view bytes) {
    const std::size_t sent = sendWithoutWaiting(bytes, 0);
    sent_ += sent;
    return sent;
}

std::uint64_t Socket::takenBytes() {
    const std::uint64_t sent = sent_;
    return sent - std::min(heldForPeer(), sent);
}

void Socket::setSendTimeout(std::chrono::milliseconds limit) {
    sendLimit_ = limit.count();
}

} // namespace vantle
