#include "Platform/Socket.h"

#include "Platform/SocketError.h"

#include <algorithm>
#include <utility>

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
//
// A write that cannot leave a piece waiting, counted from what the peer was last seen to have taken, asks
// the system nothing unless it has to wait: less than a piece waits before it too, so its pace begins anew
// (what the peer took counted at its first wait), and had it gone out at once, that pace would have been
// begun anew by the next write before anyone looked at it. A trickle of small writes thus asks about once
// a piece instead of at every write.
void Socket::writeAtPace(std::string_view bytes, int flags) {
    std::lock_guard guard(paceLock_);
    const Clock::time_point begun = Clock::now();
    bool anew = sent_ + bytes.size() - seenTaken_ < sendPiece;
    if (!anew) {
        const std::uint64_t taken = takenBytes();
        if (!pace_ || sent_ - taken < sendPiece) {
            pace_.emplace(sendLimit(), sendPiece, taken, begun);
        }
    }
    for (;;) {
        const std::size_t sent = sendWithoutWaiting(bytes, flags);
        sent_ += sent;
        bytes.remove_prefix(sent);
        if (bytes.empty()) {
            return;
        }
        if (std::exchange(anew, false)) {
            pace_.emplace(sendLimit(), sendPiece, takenBytes(), begun);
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
    seenTaken_ = sent - std::min(heldForPeer(), sent);
    return seenTaken_;
}

void Socket::setSendTimeout(std::chrono::milliseconds limit) {
    sendLimit_ = limit.count();
}

} // namespace vantle
