/*
 * Exercises Winsock sockets over real loopback connections: bytes and end of stream, handle
 * inheritance, the errors of failed calls, and closing. Several tests share the shape of a
 * LoopbackConnection, driving its client end and watching its served end, or the reverse. The
 * closing tests block a second thread in read, accept or waitReadable, close that same socket from
 * the test's thread, and check how the blocked call ends. The waits for those threads are bounded
 * by hangLimit.
 */
#include "Platform/Socket.h"
#include "Platform/SocketError.h"
#include "Platform/win32/HandleNumber.h"
#include "Support/LoopbackConnection.h"

#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vantle::SocketTests {
namespace {

using namespace std::chrono_literals;

using Connection = test::LoopbackConnection;

// Long enough for any machine; it only ends a test that hangs.
constexpr auto hangLimit = 30s;

// Asks Windows for the handle's flags, since inheritance is a property of the handle and not of
// the connection. The flags are looked at only if the query succeeded.
bool inheritable(const Socket& socket) {
    DWORD flags = 0;
    return GetHandleInformation(windowsHandleOf(socket.handle()), &flags) &&
           (flags & HANDLE_FLAG_INHERIT) != 0;
}

} // namespace

TEST(WinsockSocket, CarriesBytesBothWaysOverLoopbackAndSeesTheEnd) {
    Connection connection;
    EXPECT_EQ(connection.served->remoteAddress(), "127.0.0.1");

    connection.client->write("안녕, node");
    connection.served->write("hello", " device");

    // TCP keeps no message borders, so one read may return only part of what was written; the loop
    // gathers until all 12 UTF-8 bytes are in.
    std::string atServer;
    while (atServer.size() < std::string("안녕, node").size())
        atServer += connection.served->read(64).value_or("");
    EXPECT_EQ(atServer, "안녕, node");
    // The two pieces of the other write arrive joined as one stream: 5 bytes of "hello" and 7 of "
    // device" make the 12 awaited here.
    std::string atClient;
    while (atClient.size() < 12)
        atClient += connection.client->read(64).value_or("");
    EXPECT_EQ(atClient, "hello device");

    // An empty string means that nothing waits yet, while nullopt means that the peer has ended
    // its stream. The check must come before shutdownWrite, which turns the first answer into the
    // second.
    EXPECT_EQ(connection.served->read(64, Socket::Waiting::no), "");
    connection.client->shutdownWrite();
    EXPECT_EQ(connection.served->read(64), std::nullopt);
    ASSERT_TRUE(connection.served->waitReadable(hangLimit.count()));
    EXPECT_TRUE(connection.served->peerClosed());
}

TEST(WinsockSocket, NoSocketIsInheritedByChildren) {
    Connection connection;
    // A listener made with Waiting::no is checked beside the three sockets of the connection, as
    // each way of making a socket has to keep its handle from children.
    std::shared_ptr<Socket> waitingListener = Socket::listen("127.0.0.1", 0, 8, Socket::Waiting::no);
    for (const Socket* socket :
         {connection.listener.get(), connection.client.get(), connection.served.get(), waitingListener.get()})
        EXPECT_FALSE(inheritable(*socket));
}

TEST(WinsockSocket, FailedCallsGiveTheWinsockKind) {
    // Port 0 lets the system choose a free port. The listener goes at the end of the block, so the
    // port was valid a moment ago and now has nobody listening on it.
    std::uint16_t freedPort = 0;
    {
        const auto listener = Socket::listen("127.0.0.1", 0, 1);
        freedPort = listener->localPort();
    }
    // The second case fails while the host text is parsed, as inet_pton takes numeric addresses
    // and no names, so its port plays no part.
    const struct {
        const char* host;
        std::uint16_t port;
        SocketError expected;
        const char* text;
    } cases[] = {
        {"127.0.0.1", freedPort, SocketError("connect", SocketError::connectionRefused),
         "connect 실패 (WSA 오류 10061)"},
        {"localhost", 80, SocketError("inet_pton(localhost)", SocketError::invalidArgument),
         "inet_pton(localhost) 실패 (WSA 오류 10022)"},
    };
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.host);
        try {
            Socket::connect(tried.host, tried.port);
            ADD_FAILURE() << "connected";
        } catch (const SocketError& error) {
            EXPECT_EQ(error, tried.expected);
            EXPECT_EQ(error.message(), tried.text);
        }
    }
    EXPECT_FALSE(Socket::accepts("127.0.0.1", freedPort, 5));
    const auto listener = Socket::listen("127.0.0.1", 0, 1);
    EXPECT_TRUE(Socket::accepts("127.0.0.1", listener->localPort(), hangLimit.count()));
}

TEST(WinsockSocket, CloseWakesABlockedReaderAndAccept) {
    Connection connection;
    auto read = std::async(std::launch::async, [&] { return connection.served->read(64); });
    auto accepted = std::async(std::launch::async, [&] {
        try {
            connection.listener->accept();
            return false;
        } catch (const SocketError&) {
            return true;
        }
    });
    std::this_thread::sleep_for(50ms); // most often after both began to wait; before it, they must end too

    connection.served->close();
    connection.listener->close();

    // Waiting with a limit comes before get(), which would block without one.
    ASSERT_EQ(read.wait_for(hangLimit), std::future_status::ready);
    EXPECT_EQ(read.get(), std::nullopt);
    ASSERT_EQ(accepted.wait_for(hangLimit), std::future_status::ready);
    EXPECT_TRUE(accepted.get());
}

// Winsock's shutdown leaves a listener taking connections: a closed one gives its port up, at once when
// no other thread uses it, else once the call of the thread that does has ended.
TEST(WinsockSocket, AClosedListenerTakesNoMoreConnections) {
    const struct {
        const char* name;
        std::function<void(Socket&)> meanwhile;
    } cases[] = {
        {"unused", nullptr},
        {"waiting in accept",
         [](Socket& listener) {
             try {
                 listener.accept();
                 ADD_FAILURE() << "accepted";
             } catch (const SocketError&) {
             }
         }},
        {"waiting to become readable",
         [](Socket& listener) { EXPECT_TRUE(listener.waitReadable(hangLimit.count())); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto listener = Socket::listen("127.0.0.1", 0, 1);
        const std::uint16_t port = listener->localPort();
        // Declared after the listener and so destroyed before it: a future of std::async waits for
        // its thread when destroyed, which keeps the listener alive for as long as the thread
        // refers to it.
        std::future<void> waiting;
        if (test.meanwhile) {
            waiting = std::async(std::launch::async, test.meanwhile, std::ref(*listener));
            // Most often after it began to wait; before it, it must end too.
            std::this_thread::sleep_for(50ms);
        }
        listener->close();
        // The "unused" case starts no thread and leaves the future without a state, on which
        // wait_for must not be called.
        if (waiting.valid())
            ASSERT_EQ(waiting.wait_for(hangLimit), std::future_status::ready);
        EXPECT_FALSE(Socket::accepts("127.0.0.1", port, hangLimit.count()));
        EXPECT_THROW(listener->accept(), SocketError);
    }
}

TEST(WinsockSocket, CloseEndsAWaitForBytes) {
    Connection connection;
    auto waited =
        std::async(std::launch::async, [&] { return connection.served->waitReadable(hangLimit.count()); });
    std::this_thread::sleep_for(50ms);
    connection.served->close();
    ASSERT_EQ(waited.wait_for(hangLimit), std::future_status::ready);
    // A closed socket counts as readable because a read no longer has to wait: it answers nullopt
    // at once.
    EXPECT_TRUE(waited.get());
    EXPECT_EQ(connection.served->read(64), std::nullopt);
}

} // namespace vantle::SocketTests
