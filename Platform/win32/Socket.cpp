#include "Platform/Socket.h"

#include "Platform/SocketError.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/Winsock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <ws2tcpip.h>

namespace vantle {
namespace {

using Clock = Socket::Clock;

// Winsock does not end a wait on a socket that this process shuts down, so a reader blocked in one
// thread would not see another thread's close. Every wait goes in slices this long and looks at the
// socket's state between them.
constexpr int waitSlice = 200;

// What a listener's count of calls becomes once its handle is released: no count of calls reaches it
// again, so it is released once.
constexpr int released = INT_MIN;

// Closes a socket that has not become a Socket yet, keeping the error for the caller.
struct PendingSocket {
    SOCKET value;
    ~PendingSocket() {
        if (value != INVALID_SOCKET) {
            const int saved = WSAGetLastError();
            ::closesocket(value);
            WSASetLastError(saved);
        }
    }
    SOCKET release() { return std::exchange(value, INVALID_SOCKET); }
};

int milliseconds(double seconds) {
    const double value = seconds * 1000;
    if (std::isnan(value) || value < 0)
        return 0;
    return value >= INT_MAX ? INT_MAX : static_cast<int>(value);
}

int socketMillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// One wait for `events` (a negative time waits without limit): whether the socket became ready. An end of
// the stream or a failed connection counts as ready, so that the next call reports it.
bool pollFor(SOCKET socket, short events, int timeoutMilliseconds) {
    WSAPOLLFD entry{socket, events, 0};
    return ::WSAPoll(&entry, 1, timeoutMilliseconds) > 0;
}

sockaddr_in address(const std::string& host, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &result.sin_addr) != 1)
        throw SocketError("inet_pton(" + host + ")", SocketError::invalidArgument);
    return result;
}

std::string dottedText(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr)
        return "";
    return text;
}

// Every socket of the node works without blocking in the system: a blocking read is a wait for
// readability and a read of what is there, so that a send from another thread takes only the room the
// system has and never waits behind a reader.
void keepFromBlocking(SOCKET socket) {
    u_long on = 1;
    if (::ioctlsocket(socket, FIONBIO, &on) != 0)
        throw SocketError::fromErrno("ioctlsocket");
}

// Every connection carries interactive traffic: each write is a whole frame or answer, so it goes out
// at once instead of waiting for the peer's acknowledgement of the previous one.
void sendAtOnce(SOCKET socket) {
    BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Children inherit no socket: a child that held one would keep the connection, or the port, open after
// the node let go of it.
SOCKET newStreamSocket() {
    SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        throw SocketError::fromErrno("socket");
    return socket;
}

bool wouldBlock() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

// Only a listener is made without a peer.
bool isListener(const Socket& socket) {
    return !socket.remoteAddress();
}

// Whether the socket became ready for `events` by the deadline, or was closed meanwhile.
bool waitFor(const Socket& socket, SOCKET handle, short events, Clock::time_point deadline) {
    for (;;) {
        if (socket.isClosed())
            return true;
        const int left = socketMillisecondsUntil(deadline);
        if (pollFor(handle, events, std::min(left, waitSlice)))
            return true;
        if (left <= waitSlice)
            return false;
    }
}

// A connect on a socket that does not block goes on in the background; its outcome, 0 when connected.
int finishConnect(SOCKET socket, int timeoutMilliseconds) {
    if (!pollFor(socket, POLLWRNORM, timeoutMilliseconds))
        return WSAETIMEDOUT;
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return WSAGetLastError();
    return error;
}

} // namespace

// Winsock's shutdown does not stop a listener taking connections, so a listener's close releases its
// handle; while a call in another thread uses it, the last such call releases it instead, so that no
// call hands the system a handle it has given to another socket meanwhile.
class Socket::Call {
public:
    explicit Call(const Socket& socket) : socket_(socket) {
        socket_.calls_.fetch_add(1);
        // Looked at after counting this call: a close that did not see the count had marked the socket.
        handle_ = socket_.isClosed() && isListener(socket_) ? INVALID_SOCKET : socketOf(socket_.handle_);
    }
    ~Call() {
        if (socket_.calls_.fetch_sub(1) == 1 && socket_.isClosed() && isListener(socket_))
            releaseUnused(socket_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The socket to hand the system: none once the listener is closed.
    SOCKET handle() const { return handle_; }

    static void releaseUnused(const Socket& socket) {
        int none = 0;
        if (socket.calls_.compare_exchange_strong(none, released))
            ::closesocket(socketOf(socket.handle_));
    }

private:
    const Socket& socket_;
    SOCKET handle_;
};

Socket::Socket(SystemHandle handle, std::optional<std::string> remoteAddress, Waiting accepting)
    : handle_(handle), remoteAddress_(std::move(remoteAddress)), accepting_(accepting) {}

// The last holder let go, so no thread waits on the socket: releasing it alone ends the connection as
// close() would, sending the end of the stream after what is queued.
Socket::~Socket() {
    if (calls_.load() != released)
        ::closesocket(socketOf(handle_));
}

std::shared_ptr<Socket> Socket::connect(const std::string& host, std::uint16_t port) {
    Winsock::start();
    PendingSocket socket{newStreamSocket()};
    const sockaddr_in peer = address(host, port);
    keepFromBlocking(socket.value);
    if (::connect(socket.value, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const int error = wouldBlock() ? finishConnect(socket.value, -1) : WSAGetLastError();
        if (error != 0)
            throw SocketError("connect", error);
    }
    sendAtOnce(socket.value);
    return std::shared_ptr<Socket>(new Socket(handleOf(socket.release()), host));
}

// Windows binds a listener to a port whose old connections linger in TIME_WAIT without being asked;
// its SO_REUSEADDR would instead let another program take a port the node listens on.
std::shared_ptr<Socket> Socket::bind(const std::string& host, std::uint16_t port, Waiting accepting) {
    Winsock::start();
    PendingSocket socket{newStreamSocket()};
    const sockaddr_in local = address(host, port);
    keepFromBlocking(socket.value);
    // Accepted connections inherit it: one call here instead of one for each connection.
    sendAtOnce(socket.value);
    if (::bind(socket.value, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw SocketError::fromErrno("bind");
    return std::shared_ptr<Socket>(new Socket(handleOf(socket.release()), std::nullopt, accepting));
}

void Socket::listen(int backlog) {
    const Call call(*this);
    if (::listen(call.handle(), backlog) != 0)
        throw SocketError::fromErrno("listen");
}

bool Socket::accepts(const std::string& host, std::uint16_t port, double timeoutSeconds) {
    try {
        Winsock::start();
        PendingSocket socket{newStreamSocket()};
        const sockaddr_in peer = address(host, port);
        keepFromBlocking(socket.value);
        if (::connect(socket.value, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
            return true;
        return wouldBlock() && finishConnect(socket.value, milliseconds(timeoutSeconds)) == 0;
    } catch (const SocketError&) {
        return false;
    }
}

// The listener never blocks in the system; one that waits for connections waits for readability in
// slices, so that a close from another thread ends the wait.
std::shared_ptr<Socket> Socket::accept() {
    const Call call(*this);
    for (;;) {
        // A listener closed in another thread fails the accept waiting on it, as on other systems.
        if (isClosed())
            throw SocketError("accept", SocketError::invalidArgument);
        sockaddr_in peer{};
        int length = sizeof peer;
        SOCKET accepted = ::accept(call.handle(), reinterpret_cast<sockaddr*>(&peer), &length);
        if (accepted != INVALID_SOCKET) {
            PendingSocket socket{accepted};
            // An accepted socket takes the listener's inheritance from the system, not its flag at creation.
            if (!::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0))
                throw SocketError("accept", static_cast<int>(GetLastError()));
            return std::shared_ptr<Socket>(new Socket(handleOf(socket.release()), dottedText(peer)));
        }
        if (!wouldBlock())
            throw SocketError::fromErrno("accept");
        if (accepting_ == Waiting::no)
            return nullptr;
        waitFor(*this, call.handle(), POLLRDNORM, Clock::time_point::max());
    }
}

std::optional<std::string> Socket::read(std::size_t maxBytes, Waiting waiting) {
    if (maxBytes == 0)
        return std::nullopt;
    const Call call(*this);
    std::string bytes;
    int received = 0;
    const int limit = static_cast<int>(std::min<std::size_t>(maxBytes, INT_MAX));
    for (;;) {
        // g++ 12's library hands the callback the capacity it allocated, which can exceed the size asked for.
        bytes.resize_and_overwrite(static_cast<std::size_t>(limit), [&](char* buffer, std::size_t) {
            received = ::recv(call.handle(), buffer, limit, 0);
            return received > 0 ? static_cast<std::size_t>(received) : 0;
        });
        if (received > 0)
            return bytes;
        // A socket this process shut down for reading reads as ended, as a reader blocked in another
        // thread at the time sees once its wait slice is over.
        if (received == 0 || WSAGetLastError() == WSAESHUTDOWN)
            return std::nullopt;
        if (!wouldBlock())
            throw SocketError::fromErrno("recv");
        // Closed in another thread with nothing arrived: the wait below would end at once, again and again.
        if (isClosed())
            return std::nullopt;
        if (waiting == Waiting::no)
            return std::string();
        waitFor(*this, call.handle(), POLLRDNORM, Clock::time_point::max());
    }
}

// Winsock has no way to hold a piece back for the next send: the head and the body's first bytes go
// out as one piece instead.
void Socket::write(std::string_view head, std::string_view body) {
    const std::string_view first = body.substr(0, sendPiece);
    std::string joined;
    joined.reserve(head.size() + first.size());
    joined.append(head).append(first);
    writeAtPace(joined);
    write(body.substr(first.size()));
}

const int Socket::sendTimedOut = WSAETIMEDOUT;

void Socket::waitForRoom(Clock::time_point until) {
    const Call call(*this);
    waitFor(*this, call.handle(), POLLWRNORM, until);
    // A close in another thread ended the wait for room: the rest cannot go out.
    if (isClosed())
        throw SocketError("send", WSAESHUTDOWN);
}

// Winsock does not say what the peer has acknowledged: what the system took to send stands for what the
// peer took, and the send buffer of a fixed size that a paced writer keeps (limitUnsentBytes) holds that
// close to the truth.
std::uint64_t Socket::heldForPeer() {
    return 0;
}

std::size_t Socket::sendWithoutWaiting(std::string_view bytes, int flags) {
    const Call call(*this);
    std::size_t total = 0;
    while (total < bytes.size()) {
        const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - total, INT_MAX));
        const int sent = ::send(call.handle(), bytes.data() + total, piece, flags);
        if (sent >= 0)
            total += static_cast<std::size_t>(sent);
        else if (wouldBlock())
            break;
        else
            throw SocketError::fromErrno("send");
    }
    return total;
}

// A socket closed meanwhile reads as ended at once, so it counts as readable.
bool Socket::waitReadable(double timeoutSeconds) {
    const Call call(*this);
    return waitFor(*this, call.handle(), POLLRDNORM,
                   Clock::now() + std::chrono::milliseconds(milliseconds(timeoutSeconds)));
}

bool Socket::peerClosed() {
    if (!waitReadable(0))
        return false;
    const Call call(*this);
    char byte = 0;
    return ::recv(call.handle(), &byte, 1, MSG_PEEK) == 0;
}

std::uint16_t Socket::localPort() const {
    const Call call(*this);
    sockaddr_in local{};
    int length = sizeof local;
    if (::getsockname(call.handle(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

// A send buffer of a fixed size holds at most that much unsent; Windows otherwise grows it with the
// connection's speed.
void Socket::limitUnsentBytes(std::size_t bytes) {
    const Call call(*this);
    const int limit = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
    ::setsockopt(call.handle(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&limit), sizeof limit);
}

void Socket::shutdownWrite() {
    const Call call(*this);
    ::shutdown(call.handle(), SD_SEND);
}

void Socket::shutdownRead() {
    const Call call(*this);
    ::shutdown(call.handle(), SD_RECEIVE);
}

void Socket::close() {
    if (closed_.exchange(true))
        return;
    if (isListener(*this))
        Call::releaseUnused(*this);
    else
        ::shutdown(socketOf(handle_), SD_BOTH);
}

} // namespace vantle
