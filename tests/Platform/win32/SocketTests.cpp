#include "Platform/Socket.h"
#include "Platform/SocketError.h"
#include "Platform/SocketPoller.h"
#include "Platform/win32/HandleNumber.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vantle {
namespace {

using namespace std::chrono_literals;

// A listener on loopback with one connection accepted: the client's end and the node's end.
struct Connection {
    std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 8);
    std::shared_ptr<Socket> client = Socket::connect("127.0.0.1", listener->localPort());
    std::shared_ptr<Socket> served = listener->accept();
};

// Long enough for any machine; it only ends a test that hangs.
constexpr auto hangLimit = 30s;

std::vector<SystemHandle> readable(SocketPoller& poller, std::optional<std::chrono::milliseconds> limit) {
    const std::span<const SystemHandle> ready =
        poller.wait(limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt);
    return {ready.begin(), ready.end()};
}

bool inheritable(const Socket& socket) {
    DWORD flags = 0;
    return GetHandleInformation(windowsHandleOf(socket.handle()), &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

} // namespace

TEST(WinsockSocket, CarriesBytesBothWaysOverLoopbackAndSeesTheEnd) {
    Connection connection;
    EXPECT_EQ(connection.served->remoteAddress(), "127.0.0.1");

    connection.client->write("안녕, node");
    connection.served->write("hello", " device");

    std::string atServer;
    while (atServer.size() < std::string("안녕, node").size())
        atServer += connection.served->read(64).value_or("");
    EXPECT_EQ(atServer, "안녕, node");
    std::string atClient;
    while (atClient.size() < 12)
        atClient += connection.client->read(64).value_or("");
    EXPECT_EQ(atClient, "hello device");

    EXPECT_EQ(connection.served->read(64, Socket::Waiting::no), "");
    connection.client->shutdownWrite();
    EXPECT_EQ(connection.served->read(64), std::nullopt);
    ASSERT_TRUE(connection.served->waitReadable(hangLimit.count()));
    EXPECT_TRUE(connection.served->peerClosed());
}

TEST(WinsockSocket, NoSocketIsInheritedByChildren) {
    Connection connection;
    std::shared_ptr<Socket> waitingListener = Socket::listen("127.0.0.1", 0, 8, Socket::Waiting::no);
    for (const Socket* socket : {connection.listener.get(), connection.client.get(), connection.served.get(),
                                 waitingListener.get()})
        EXPECT_FALSE(inheritable(*socket));
}

TEST(WinsockSocket, FailedCallsGiveTheWinsockKind) {
    std::uint16_t freedPort = 0;
    {
        const auto listener = Socket::listen("127.0.0.1", 0, 1);
        freedPort = listener->localPort();
    }
    const struct {
        const char* host;
        std::uint16_t port;
        SocketError expected;
        const char* text;
    } cases[] = {
        {"127.0.0.1", freedPort, SocketError("connect", SocketError::connectionRefused), "connect 실패 (WSA 오류 10061)"},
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
            EXPECT_EQ(error.description(), tried.text);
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

    ASSERT_EQ(read.wait_for(hangLimit), std::future_status::ready);
    EXPECT_EQ(read.get(), std::nullopt);
    ASSERT_EQ(accepted.wait_for(hangLimit), std::future_status::ready);
    EXPECT_TRUE(accepted.get());
}

TEST(WinsockSocketPoller, WakesOnReadableSocketsAndOnItsOwnWake) {
    Connection connection;
    Connection idle;
    std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 8, Socket::Waiting::no);
    SocketPoller poller;
    poller.watch(*connection.served);
    poller.watch(*idle.served);
    poller.watchShared(*listener);
    EXPECT_TRUE(readable(poller, 0ms).empty());

    connection.client->write("x");
    EXPECT_EQ(readable(poller, hangLimit), std::vector{connection.served->handle()});
    EXPECT_EQ(connection.served->read(8), "x");

    const auto client = Socket::connect("127.0.0.1", listener->localPort());
    EXPECT_EQ(readable(poller, hangLimit), std::vector{listener->handle()});
    EXPECT_NE(listener->accept(), nullptr);
    EXPECT_EQ(listener->accept(), nullptr);

    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        poller.wake();
    });
    EXPECT_TRUE(readable(poller, std::nullopt).empty());
    waker.join();
    poller.wake();
    poller.wake();
    EXPECT_TRUE(readable(poller, std::nullopt).empty()); // a wake before the wait ends it at once
    EXPECT_TRUE(readable(poller, 0ms).empty());          // and is used up

    poller.forget(*connection.served);
    connection.client->write("y");
    EXPECT_TRUE(readable(poller, 100ms).empty());
}

} // namespace vantle
