/*
 * Tests the socket wrapper against real loopback connections: options, reading and writing, time
 * limits, closing, and errors. Listeners ask for port 0 and the tests read back the port the
 * system chose, so they do not collide. Where a call would block, a second thread runs it or
 * interrupts it. Leaks are found by comparing the number of open descriptors before and after.
 */
#include "Platform/Socket.h"
#include "Platform/SocketError.h"
#include "Platform/posix/DescriptorNumber.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantle::SocketTests {
namespace {

using namespace std::chrono_literals;

// The iterator's own descriptor is counted too, but equally in each call, so comparing two counts
// stays exact.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

bool closesOnExec(const Socket& socket) {
    return (::fcntl(descriptorOf(socket.handle()), F_GETFD) & FD_CLOEXEC) != 0;
}

bool sendsAtOnce(const Socket& socket) {
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(descriptorOf(socket.handle()), IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 &&
           value != 0;
}

// Hands the error back so that several of its fields can be checked. An unexpected success records
// a failure and returns an empty error, letting the test go on.
SocketError connectError(const std::string& host, std::uint16_t port) {
    try {
        Socket::connect(host, port);
    } catch (const SocketError& error) {
        return error;
    }
    ADD_FAILURE() << "connect succeeded";
    return SocketError("", 0);
}

// A connected pair over loopback: the client's socket and the accepted one.
struct Pair {
    // Members initialise in this order, and it matters: the client needs the listener's port, and
    // accept() needs a client to take. The backlog lets the connect complete before the accept, so
    // one thread is enough.
    std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 8);
    std::shared_ptr<Socket> client = Socket::connect("127.0.0.1", listener->localPort());
    std::shared_ptr<Socket> server = listener->accept();
};

// A port that refuses connections for as long as this lives: bound but not listening,
// so nothing else can take it meanwhile.
struct RefusingPort {
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    RefusingPort() {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local);
        // Binding to port 0 let the system choose, so the real number has to be read back.
        socklen_t length = sizeof local;
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~RefusingPort() { ::close(descriptor); }
};

} // namespace

TEST(Socket, FailedConnectsNameTheCallAndLeaveNoDescriptor) {
    RefusingPort refusing;
    // Counted after the refusing port has opened its own descriptor, which stays open through both
    // counts.
    std::size_t before = openDescriptors();

    // Host names are not resolved: the text fails to parse as an address before any connection is
    // tried.
    SocketError named = connectError("localhost", 80);
    EXPECT_EQ(named.operation(), "inet_pton(localhost)");
    EXPECT_EQ(named.code(), SocketError::invalidArgument);
    EXPECT_EQ(named.message(), "inet_pton(localhost) 실패 (시스템 오류 " + std::to_string(EINVAL) + ")");

    // The kind is portable; the text names the system's own error.
    SocketError refused = connectError("127.0.0.1", refusing.port);
    EXPECT_EQ(refused.operation(), "connect");
    EXPECT_EQ(refused.code(), SocketError::connectionRefused);
    EXPECT_EQ(refused.message(), "connect 실패 (시스템 오류 " + std::to_string(ECONNREFUSED) + ")");
    EXPECT_EQ(openDescriptors(), before);
}

// A prompt written after a keystroke must not wait for the peer's delayed acknowledgement.
TEST(Socket, ConnectedAndAcceptedConnectionsSendEachWriteAtOnce) {
    Pair pair;
    EXPECT_TRUE(sendsAtOnce(*pair.client));
    EXPECT_TRUE(sendsAtOnce(*pair.server));
}

TEST(Socket, EveryDescriptorClosesOnExecAndAddressesAreKnown) {
    Pair pair;
    EXPECT_NE(pair.listener->localPort(), 0);
    EXPECT_TRUE(closesOnExec(*pair.listener));
    EXPECT_TRUE(closesOnExec(*pair.client));
    EXPECT_TRUE(closesOnExec(*pair.server));
    EXPECT_EQ(pair.listener->remoteAddress(), std::nullopt);
    EXPECT_EQ(pair.client->remoteAddress(), "127.0.0.1");
    EXPECT_EQ(pair.server->remoteAddress(), "127.0.0.1");
}

TEST(Socket, CarriesBytesBothWaysAndSeesTheEnd) {
    Pair pair;
    // An empty write sends nothing, so the read below sees exactly "hello".
    pair.client->write("");
    pair.client->write("hello");
    EXPECT_EQ(pair.server->read(65536), "hello");
    // Asking for zero bytes gives no value even though the connection is still open.
    EXPECT_EQ(pair.server->read(0), std::nullopt);

    const std::string pending = "pending bytes, more of them than a short read asks for";
    pair.server->write(pending);
    ASSERT_TRUE(pair.client->waitReadable(1));
    EXPECT_FALSE(pair.client->peerClosed()); // unread data is not an end
    EXPECT_EQ(pair.client->read(3), "pen");
    EXPECT_EQ(pair.client->read(24), pending.substr(3, 24));
    // Bytes sent before the close must still arrive: 3 + 24 = 27 have been read, so the rest
    // starts at offset 27. Only then is the end seen.
    pair.server->close();
    EXPECT_EQ(pair.client->read(100), pending.substr(27));
    ASSERT_TRUE(pair.client->waitReadable(1));
    EXPECT_TRUE(pair.client->peerClosed());
    EXPECT_EQ(pair.client->read(100), std::nullopt);
}

// Reads of every size, those that land on the stack and those that do not, give the bytes that arrived,
// in order, never more than asked for.
TEST(Socket, ReadsOfAnySizeGiveWhatArrivedInOrder) {
    std::string sent(100 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // The pattern repeats every 251 bytes, which does not divide the power-of-two block sizes,
        // so swapped or repeated blocks would show.
        sent[i] = static_cast<char>(i * 7 % 251);
    }
    for (const std::size_t limit : {std::size_t{1000}, std::size_t{32 * 1024}, std::size_t{32 * 1024 + 1},
                                    std::size_t{1} << 20}) {
        SCOPED_TRACE(limit);
        Pair pair;
        // Writing on its own thread keeps the test from blocking if the data exceeds the socket
        // buffers. Ending the sending side is what lets the read loop finish.
        auto writer = std::async(std::launch::async, [&] {
            pair.client->write(sent);
            pair.client->shutdownWrite();
        });
        std::string received;
        while (std::optional<std::string> piece = pair.server->read(limit)) {
            ASSERT_LE(piece->size(), limit);
            received += *piece;
        }
        writer.get();
        EXPECT_EQ(received, sent);
    }
}

// The peer must take each piece within the limit: one that takes a little now and then keeps making
// room, which must not start the limit again.
TEST(Socket, AWriteEndsAtItsLimitHoweverSlowlyThePeerReads) {
    Pair pair;
    pair.server->setSendTimeout(300ms);
    auto written = std::async(std::launch::async, [&] {
        try {
            pair.server->write(std::string(64 << 20, 'x')); // far more than socket buffers hold
        } catch (const SocketError& error) {
            return error;
        }
        // Tells a write that completed apart from one that timed out.
        return SocketError("finished", 0);
    });
    for (int i = 0; i < 1500 && written.wait_for(20ms) != std::future_status::ready; ++i) { // 30 s at most
        if (pair.client->waitReadable(0)) {
            // With at least 20 ms between reads, about 15 of them fit into the 300 ms limit,
            // taking some 15 KiB.
            pair.client->read(1024); // far less than a piece within the limit
        }
    }
    // If the loop ran out first, closing the writer's socket is there to end its send, so that
    // get() below can return.
    if (written.wait_for(0ms) != std::future_status::ready) {
        pair.server->close();
    }
    EXPECT_EQ(written.get(), SocketError("send", ETIMEDOUT));
}

TEST(Socket, SecondListenerOnABusyPortFails) {
    // Held until the end of the test so that the port stays busy.
    auto first = Socket::listen("127.0.0.1", 0, 8);
    try {
        Socket::listen("127.0.0.1", first->localPort(), 8);
        FAIL() << "second listener bound";
    } catch (const SocketError& error) {
        EXPECT_EQ(error.operation(), "bind");
        EXPECT_EQ(error.code(), 10048);
    }
}

TEST(Socket, CloseWakesABlockedReaderAndAcceptAndReleasesOnce) {
    // Counted outside the block, so the pair's destructors have run before the second count.
    std::size_t before = openDescriptors();
    {
        Pair pair;
        auto reader = std::async(std::launch::async, [&] { return pair.server->read(100); });
        // A closed listener makes accept() throw, whereas a closed connection makes read() return
        // no value.
        auto acceptor = std::async(std::launch::async, [&] {
            try {
                pair.listener->accept();
                return false;
            } catch (const SocketError&) {
                return true;
            }
        });
        // Gives both threads time to block, since waking them is the point of the test.
        std::this_thread::sleep_for(50ms);
        pair.server->close();
        pair.listener->close();
        ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(reader.get(), std::nullopt);
        ASSERT_EQ(acceptor.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(acceptor.get());
        pair.server->close(); // a second close does nothing
        EXPECT_TRUE(pair.server->isClosed());
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(Socket, AcceptsProbesWithoutLeavingAConnection) {
    auto listener = Socket::listen("127.0.0.1", 0, 8);
    std::size_t before = openDescriptors();
    EXPECT_TRUE(Socket::accepts("127.0.0.1", listener->localPort(), 1));
    EXPECT_EQ(openDescriptors(), before);
    auto probe = listener->accept(); // the probe's connection has already ended
    // The end of the stream counts as readable, so this returns true with no bytes waiting.
    ASSERT_TRUE(probe->waitReadable(1));
    EXPECT_EQ(probe->read(10), std::nullopt);

    RefusingPort refusing;
    EXPECT_FALSE(Socket::accepts("127.0.0.1", refusing.port, 1));
    // Text that is not an address gives false like a refused port, not an exception.
    EXPECT_FALSE(Socket::accepts("not an address", 80, 1));
}

TEST(Socket, WaitsAreNotCutShortBySignals) {
    Pair pair;
    // Unlike poll(), where a negative timeout means no limit.
    EXPECT_FALSE(pair.client->waitReadable(-1)); // no wait at all

    struct sigaction action {};
    // The handler does nothing but must exist, because the default action of SIGUSR1 ends the
    // process.
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    ::sigaction(SIGUSR1, &action, &previous); // no SA_RESTART: poll sees EINTR
    pthread_t waiter = pthread_self();
    auto interrupter = std::async(std::launch::async, [&] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(20ms);
            // Aimed at the waiting thread itself; the five signals fall at roughly 20 to 100 ms,
            // well inside the 300 ms wait.
            pthread_kill(waiter, SIGUSR1);
        }
    });
    auto start = std::chrono::steady_clock::now();
    bool readable = pair.client->waitReadable(0.3);
    auto waited = std::chrono::steady_clock::now() - start;
    // All signals must be sent before the old action is restored, or a late one could end the
    // process.
    interrupter.get();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_FALSE(readable);
    // The 20 ms of slack absorbs rounding, while a wait cut short by a signal would end far
    // earlier.
    EXPECT_GE(waited, 280ms);
}

} // namespace vantle::SocketTests
