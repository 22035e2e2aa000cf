#pragma once

#include "Platform/SendPace.h"
#include "Platform/SystemHandle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// One blocking IPv4 TCP endpoint. Shared by reference: a connection thread reads while
// other threads write or close. close() shuts the connection down at once, which wakes a
// reader blocked in another thread, and the descriptor itself is released when the last
// holder lets go, so its number cannot be reused under a reader's feet. A closed listener
// takes no more connections: where the system keeps a listener that is shut down taking
// them, close() releases its handle as soon as no call in another thread uses it. Every
// descriptor is close-on-exec from its creation, so children never inherit one, and every
// connection sends each write at once (TCP_NODELAY).
class Socket {
public:
    using Clock = std::chrono::steady_clock;

    // Whether accept waits for a connection, and whether a read waits for bytes.
    enum class Waiting { yes, no };

    // While bytes written wait for the peer, it must take each piece of them within this long (see
    // SendPace), judged by what it took, not by what the system's buffer took of the writer: a device
    // that vanished, stopped reading or takes less than a piece per limit cannot hold a sender for
    // longer, while one that reads slowly but steadily is served however much waits for it. The
    // default of every connection.
    static constexpr std::chrono::seconds sendStallLimit{10};
    static constexpr std::size_t sendPiece = 64 * 1024;

    // Connects to a dotted IPv4 address, without a time limit of its own.
    static std::shared_ptr<Socket> connect(const std::string& host, std::uint16_t port);
    // A listening socket; port 0 lets the system choose. Addresses are reusable at once,
    // so the node can restart on its port while old connections linger in TIME_WAIT. With
    // `accepting` no, accept never waits: a loop that is told the listener is readable takes
    // every waiting connection without asking again before each.
    static std::shared_ptr<Socket> listen(const std::string& host, std::uint16_t port, int backlog,
                                          Waiting accepting = Waiting::yes);
    // The same in two steps: a socket bound to its port, to which connections are refused until
    // `listen` is called on it, so that the owner can tell others the port before anyone reaches it.
    static std::shared_ptr<Socket> bind(const std::string& host, std::uint16_t port, Waiting accepting = Waiting::yes);
    void listen(int backlog);
    // Whether something accepts TCP connections at the address within the time; never throws.
    static bool accepts(const std::string& host, std::uint16_t port, double timeoutSeconds);

    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Blocks until a connection arrives; on a listener that does not wait, none (nullptr) when
    // no connection is waiting.
    std::shared_ptr<Socket> accept();
    // One receive of 1 to maxBytes bytes; nothing at the end of the stream. Without waiting, an
    // empty string when no byte has arrived.
    std::optional<std::string> read(std::size_t maxBytes, Waiting waiting = Waiting::yes);
    // Sends every byte as the peer takes them; throws SocketError "send" 10060 when the peer does not
    // keep the pace of a piece of sendPiece bytes per send limit. The pace goes on from one write to
    // the next while a piece or more of what came before waits for the peer, and begins anew otherwise.
    void write(std::string_view bytes);
    // The same for a head and a body kept apart (a frame's header and a payload shared with other
    // connections): the head goes out with the body's first bytes, not in a packet of its own.
    void write(std::string_view head, std::string_view body);
    // Sends what of the bytes the system takes at once, without waiting for room; the count
    // sent. Throws SocketError when the connection failed.
    std::size_t writeWithoutWaiting(std::string_view bytes);
    // Whether data or the end of the stream can be read within the time; a negative
    // time does not wait.
    bool waitReadable(double timeoutSeconds);
    // Whether the peer has closed its side, tested without waiting.
    bool peerClosed();
    std::uint16_t localPort() const;
    // The host passed to connect, or the peer's dotted address of an accepted socket.
    const std::optional<std::string>& remoteAddress() const { return remoteAddress_; }
    // The time the peer has for each piece (sendStallLimit until set).
    void setSendTimeout(std::chrono::milliseconds limit);
    std::chrono::milliseconds sendLimit() const { return std::chrono::milliseconds(sendLimit_.load()); }
    // Keeps at most `bytes` written and not yet sent in the system's buffer for this connection, so
    // that what the caller queues after them is not held up behind megabytes the system took.
    void limitUnsentBytes(std::size_t bytes);
    // Ends sending (the peer sees the end of the stream) and keeps receiving.
    void shutdownWrite();
    // Ends receiving: a read blocked in another thread returns the end of the stream,
    // while writes still go out.
    void shutdownRead();
    // Shuts both directions down once; later calls do nothing.
    void close();
    bool isClosed() const { return closed_.load(); }
    // What the system knows the socket by, to tell it apart among those a SocketPoller watches.
    SystemHandle handle() const { return handle_; }

private:
    // One call that uses the handle, where close() may release a listener's handle (see the class).
    class Call;

    Socket(SystemHandle handle, std::optional<std::string> remoteAddress, Waiting accepting = Waiting::yes);

    // Sends every byte at the pace of the peer (see write); `flags` are added to each send.
    void writeAtPace(std::string_view bytes, int flags = 0);
    std::size_t sendWithoutWaiting(std::string_view bytes, int flags);
    // Waits until the system may take more to send, or until the time.
    void waitForRoom(Clock::time_point until);
    // What of the bytes sent the peer has taken: those the system no longer holds for it. Kept as seenTaken_.
    std::uint64_t takenBytes();
    // The system's count of bytes it holds for the peer, sent or not, that the peer has not taken yet.
    std::uint64_t heldForPeer();
    // The system's own error number of a send that timed out.
    static const int sendTimedOut;

    const SystemHandle handle_;
    const std::optional<std::string> remoteAddress_;
    // Whether accept waits for a connection; a listener's, given at bind.
    const Waiting accepting_;
    std::atomic<bool> closed_{false};
    // The calls under way that use the handle, where close() may release a listener's handle.
    mutable std::atomic<int> calls_{0};
    std::atomic<std::chrono::milliseconds::rep> sendLimit_{std::chrono::milliseconds(sendStallLimit).count()};
    // Bytes the system has taken to send, in all.
    std::atomic<std::uint64_t> sent_{0};
    // The pace of the bytes that still wait for the peer; one write at a time goes on with it.
    std::mutex paceLock_;
    std::optional<SendPace> pace_; // guarded by paceLock_
    // What the peer had taken when it was last looked at; guarded by paceLock_.
    std::uint64_t seenTaken_ = 0;
};

} // namespace vantle
