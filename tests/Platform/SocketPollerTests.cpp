#include "Platform/SocketError.h"
#include "Platform/SocketPoller.h"
#include "Support/Eventually.h"
#include "Support/LoopbackConnection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vantle::SocketPollerTests {
namespace {

using namespace std::chrono_literals;

using Connection = test::LoopbackConnection;
using test::readable;

// Waits, without a limit of its own, until the socket is among the readable ones.
bool becomesReadable(SocketPoller& poller, const Socket& socket) {
    return test::eventually([&] {
        const std::vector<SystemHandle> ready = readable(poller, 10ms);
        return std::ranges::find(ready, socket.handle()) != ready.end();
    });
}

// A watched connection that sent a byte, and that its poller has just reported readable.
class SocketPollerReported : public testing::Test {
protected:
    void SetUp() override {
        poller.watch(*connection.served);
        connection.client->write("x");
        ASSERT_TRUE(becomesReadable(poller, *connection.served));
    }

    Connection connection;
    SocketPoller poller;
};

} // namespace

TEST(SocketPoller, NamesTheSocketsThatCanBeRead) {
    struct Case {
        const char* what;
        void (*act)(Connection&);
    };
    const Case cases[] = {
        {"bytes arrived", [](Connection& connection) { connection.client->write("GET"); }},
        {"the peer hung up", [](Connection& connection) { connection.client->close(); }},
        {"the peer ended its sending", [](Connection& connection) { connection.client->shutdownWrite(); }},
    };
    for (const Case& tried : cases) {
        SCOPED_TRACE(tried.what);
        Connection connection;
        Connection idle;
        SocketPoller poller;
        poller.watch(*connection.served);
        poller.watch(*idle.served);
        EXPECT_TRUE(readable(poller, 0ms).empty());

        tried.act(connection);

        EXPECT_TRUE(becomesReadable(poller, *connection.served));
        EXPECT_EQ(std::ranges::count(readable(poller, 0ms), idle.served->handle()), 0);
    }
}

TEST(SocketPoller, NamesAListenerWithAConnectionWaiting) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "watched with other pollers" : "watched alone");
        std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 8, Socket::Waiting::no);
        SocketPoller poller;
        shared ? poller.watchShared(*listener) : poller.watch(*listener);
        EXPECT_TRUE(readable(poller, 0ms).empty());

        std::shared_ptr<Socket> client = Socket::connect("127.0.0.1", listener->localPort());

        EXPECT_TRUE(becomesReadable(poller, *listener));
        ASSERT_NE(listener->accept(), nullptr);
        EXPECT_TRUE(readable(poller, 0ms).empty());
    }
}

TEST_F(SocketPollerReported, ForgetsASocketItNoLongerWatches) {
    poller.forget(*connection.served);

    EXPECT_TRUE(readable(poller, 0ms).empty());
}

TEST_F(SocketPollerReported, ReportsASocketLeftUnreadAgainAtEachWait) {
    EXPECT_EQ(readable(poller, 0ms), std::vector<SystemHandle>{connection.served->handle()});
    EXPECT_EQ(readable(poller, 0ms), std::vector<SystemHandle>{connection.served->handle()});
}

TEST_F(SocketPollerReported, ASocketForgottenAfterItsReportIsReportedOnlyOnceWatchedAgain) {
    poller.forgetReported(*connection.served);
    connection.client->close(); // still readable, and hung up on
    EXPECT_TRUE(readable(poller, 0ms).empty());
    EXPECT_TRUE(readable(poller, 0ms).empty());

    poller.watch(*connection.served);
    EXPECT_TRUE(becomesReadable(poller, *connection.served));
}

// A descriptor forgotten after its report and closed is handed out again for the next connection.
TEST(SocketPoller, WatchesTheNextSocketOnTheNumberOfOneForgottenAfterItsReportAndClosed) {
    auto listener = Socket::listen("127.0.0.1", 0, 8);
    SocketPoller poller;
    std::vector<std::shared_ptr<Socket>> clients;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        clients.push_back(Socket::connect("127.0.0.1", listener->localPort()));
        std::shared_ptr<Socket> served = listener->accept();
        poller.watch(*served);
        clients.back()->write("x");
        ASSERT_TRUE(becomesReadable(poller, *served));
        poller.forgetReported(*served);
        served.reset(); // the last holder closes it: its number is free for the next round's
    }
}

// Connections that come one at a time, each taken before the next comes, while every poller's thread
// waits: the first poller does not take them all.
TEST(SocketPoller, PollersOfASharedListenerTakeTurnsAtItsConnections) {
    std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 8, Socket::Waiting::no);
    std::array<SocketPoller, 2> pollers;
    std::array<std::atomic<int>, 2> taken{};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < pollers.size(); ++i) {
        pollers[i].watchShared(*listener);
        threads.emplace_back([&, i] {
            while (!done) {
                for (const SystemHandle handle : pollers[i].wait(std::nullopt)) {
                    if (handle == listener->handle() && listener->accept()) {
                        ++taken[i];
                    }
                }
            }
        });
    }
    const auto takenInAll = [&] { return taken[0] + taken[1]; };
    for (int connection = 0; connection < 200 && (taken[0] == 0 || taken[1] == 0); ++connection) {
        std::shared_ptr<Socket> client = Socket::connect("127.0.0.1", listener->localPort());
        if (!test::eventually([&] { return takenInAll() == connection + 1; })) {
            ADD_FAILURE() << "connection " << connection << " was not taken";
            break; // the threads are still stopped below
        }
    }
    done = true;
    for (std::size_t i = 0; i < pollers.size(); ++i) {
        pollers[i].wake();
        threads[i].join();
    }

    EXPECT_GT(taken[0], 0);
    EXPECT_GT(taken[1], 0);
}

TEST(SocketPoller, AWakeEndsAWaitWithoutALimitAndIsUsedUp) {
    Connection connection;
    SocketPoller poller;
    poller.watch(*connection.served);
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms); // most often after the wait began; before it, it must end it too
        poller.wake();
    });
    EXPECT_TRUE(readable(poller, std::nullopt).empty());
    waker.join();

    poller.wake();
    poller.wake();
    EXPECT_TRUE(readable(poller, std::nullopt).empty()); // a wake before the wait ends it at once
    EXPECT_TRUE(readable(poller, 0ms).empty());
}

} // namespace vantle::SocketPollerTests
