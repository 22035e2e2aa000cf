#include "Platform/Socket.h"

#include "Platform/SocketError.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Platform/posix/WaitTime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vantle {
namespace {

using Clock = Socket::Clock;

// The process-wide start-up before the first socket. A write to a connection the peer
// has reset must fail with an error, never end the process: every send passes
// MSG_NOSIGNAL, and SIGPIPE is ignored for writes to pipes as well.
void startUp() {
    static const bool started = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)started;
}

// Closes a descriptor that has not become a Socket yet, keeping errno for the caller.
struct PendingDescriptor {
    int value;
    ~PendingDescriptor() {
        if (value >= 0) {
            int saved = errno;
            ::close(value);
            errno = saved;
        }
    }
    int release() { return std::exchange(value, -1); }
};

int milliseconds(double seconds) {
    double value = seconds * 1000;
    if (std::isnan(value) || value < 0) {
        return 0;
    }
    return value >= INT_MAX ? INT_MAX : static_cast<int>(value);
}

// One poll for `events` (a negative time waits without limit); signals do not cut the
// wait short.
bool pollFor(int descriptor, short events, int timeoutMilliseconds) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (true) {
        pollfd entry{descriptor, events, 0};
        int ready = ::poll(&entry, 1, timeoutMilliseconds);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            return false;
        }
        if (timeoutMilliseconds > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeoutMilliseconds = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
    }
}

sockaddr_in address(const std::string& host, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &result.sin_addr) != 1) {
        throw SocketError("inet_pton(" + host + ")", EINVAL);
    }
    return result;
}

std::string dottedText(const sockaddr_in& peer) {
    char text[64] = {};
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) {
        return "";
    }
    return text;
}

int newStreamSocket(int flags = 0) {
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (descriptor < 0) {
        throw SocketError::fromErrno("socket");
    }
    return descriptor;
}

// Every connection carries interactive traffic: a prompt after a keystroke, a small answer. Each
// write is a whole frame or answer, so it goes out at once instead of waiting for the peer's
// delayed acknowledgement of the previous one.
void sendAtOnce(int descriptor) {
    int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A connect cut short by a signal goes on in the background; wait for its outcome.
int finishInterruptedConnect(int descriptor) {
    pollFor(descriptor, POLLOUT, -1);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

// A read that may take up to this much lands on the stack, and its string holds only what arrived. Most
// reads ask for a whole request head and get a few hundred bytes; a block of the size asked for would
// come from the heap every thread of the node shares (HeapMemory), and each would queue for it.
constexpr std::size_t stackReadBytes = 32 * 1024;

} // namespace

Socket::Socket(SystemHandle handle, std::optional<std::string> remoteAddress, Waiting accepting)
    : handle_(handle), remoteAddress_(std::move(remoteAddress)), accepting_(accepting) {}

// The last holder let go, so no thread waits on the socket: releasing the descriptor alone
// ends the connection as close() would, sending the end of the stream after what is queued.
Socket::~Socket() {
    ::close(descriptorOf(handle_));
}

std::shared_ptr<Socket> Socket::connect(const std::string& host, std::uint16_t port) {
    startUp();
    PendingDescriptor descriptor{newStreamSocket()};
    sockaddr_in peer = address(host, port);
    if (::connect(descriptor.value, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        int error = errno == EINTR ? finishInterruptedConnect(descriptor.value) : errno;
        if (error != 0) {
            throw SocketError("connect", error);
        }
    }
    sendAtOnce(descriptor.value);
    return std::shared_ptr<Socket>(new Socket(handleOf(descriptor.release()), host));
}

std::shared_ptr<Socket> Socket::bind(const std::string& host, std::uint16_t port, Waiting accepting) {
    startUp();
    PendingDescriptor descriptor{newStreamSocket(accepting == Waiting::no ? SOCK_NONBLOCK : 0)};
    sockaddr_in local = address(host, port);
    int reuse = 1;
    ::setsockopt(descriptor.value, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Accepted connections inherit it: one call here instead of one for each connection.
    sendAtOnce(descriptor.value);
    if (::bind(descriptor.value, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw SocketError::fromErrno("bind");
    }
    return std::shared_ptr<Socket>(new Socket(handleOf(descriptor.release()), std::nullopt, accepting));
}

void Socket::listen(int backlog) {
    if (::listen(descriptorOf(handle_), backlog) != 0) {
        throw SocketError::fromErrno("listen");
    }
}

bool Socket::accepts(const std::string& host, std::uint16_t port, double timeoutSeconds) {
    startUp();
    try {
        PendingDescriptor descriptor{newStreamSocket(SOCK_NONBLOCK)};
        sockaddr_in peer = address(host, port);
        if (::connect(descriptor.value, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
            return true;
        }
        if (errno != EINPROGRESS && errno != EINTR) {
            return false;
        }
        if (!pollFor(descriptor.value, POLLOUT, milliseconds(timeoutSeconds))) {
            return false;
        }
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(descriptor.value, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    } catch (const SocketError&) {
        return false;
    }
}

std::shared_ptr<Socket> Socket::accept() {
    sockaddr_in peer{};
    while (true) {
        socklen_t length = sizeof peer;
        int descriptor =
            ::accept4(descriptorOf(handle_), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            return std::shared_ptr<Socket>(new Socket(handleOf(descriptor), dottedText(peer)));
        }
        if (accepting_ == Waiting::no && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return nullptr;
        }
        if (errno != EINTR) {
            throw SocketError::fromErrno("accept");
        }
    }
}

std::optional<std::string> Socket::read(std::size_t maxBytes, Waiting waiting) {
    if (maxBytes == 0) {
        return std::nullopt;
    }
    std::string bytes;
    ssize_t received = 0;
    const std::size_t limit = std::min<std::size_t>(maxBytes, INT_MAX);
    const int flags = waiting == Waiting::no ? MSG_DONTWAIT : 0;
    const auto receive = [&](char* buffer) {
        do {
            received = ::recv(descriptorOf(handle_), buffer, limit, flags);
        } while (received < 0 && errno == EINTR);
        return received > 0 ? static_cast<std::size_t>(received) : 0;
    };
    if (limit <= stackReadBytes) {
        char buffer[stackReadBytes];
        bytes.assign(buffer, receive(buffer));
    } else {
        // g++ 12's library hands the callback the capacity it allocated, which can exceed the size asked for.
        bytes.resize_and_overwrite(limit, [&](char* buffer, std::size_t) { return receive(buffer); });
    }
    if (received < 0 && waiting == Waiting::no && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return std::string();
    }
    if (received < 0) {
        throw SocketError::fromErrno("recv");
    }
    if (received == 0) {
        return std::nullopt;
    }
    return bytes;
}

void Socket::write(std::string_view head, std::string_view body) {
    writeAtPace(head, body.empty() ? 0 : MSG_MORE);
    write(body);
}

const int Socket::sendTimedOut = ETIMEDOUT;

void Socket::waitForRoom(Clock::time_point until) {
    pollFor(descriptorOf(handle_), POLLOUT, millisecondsUntil(until));
}

std::uint64_t Socket::heldForPeer() {
    int held = 0;
    if (::ioctl(descriptorOf(handle_), SIOCOUTQ, &held) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::max(held, 0));
}

std::size_t Socket::sendWithoutWaiting(std::string_view bytes, int flags) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t sent = ::send(descriptorOf(handle_), bytes.data() + total, bytes.size() - total,
                                    MSG_NOSIGNAL | MSG_DONTWAIT | flags);
        if (sent >= 0) {
            total += static_cast<std::size_t>(sent);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            throw SocketError::fromErrno("send");
        }
    }
    return total;
}

bool Socket::waitReadable(double timeoutSeconds) {
    return pollFor(descriptorOf(handle_), POLLIN, milliseconds(timeoutSeconds));
}

bool Socket::peerClosed() {
    if (!waitReadable(0)) {
        return false;
    }
    char byte = 0;
    ssize_t peeked;
    do {
        peeked = ::recv(descriptorOf(handle_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (peeked < 0 && errno == EINTR);
    return peeked == 0;
}

std::uint16_t Socket::localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptorOf(handle_), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

void Socket::limitUnsentBytes(std::size_t bytes) {
    const int limit = static_cast<int>(bytes);
    ::setsockopt(descriptorOf(handle_), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, sizeof limit);
}

void Socket::shutdownWrite() {
    ::shutdown(descriptorOf(handle_), SHUT_WR);
}

void Socket::shutdownRead() {
    ::shutdown(descriptorOf(handle_), SHUT_RD);
}

void Socket::close() {
    if (!closed_.exchange(true)) {
        ::shutdown(descriptorOf(handle_), SHUT_RDWR);
    }
}

} // namespace vantle
