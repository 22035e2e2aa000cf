/*
 * Checks over a loopback connection that epoll's refusal of a socket already watched surfaces as
 * an error, and that a signal caught during the wait does not cut it short.
 */
#include "Platform/SocketError.h"
#include "Platform/SocketPoller.h"
#include "Support/LoopbackConnection.h"

#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <vector>

// What the Linux poller does that Windows' has no counterpart of: signals, and epoll's own refusals.

namespace vantle::SocketPollerTests {
namespace {

using namespace std::chrono_literals;
using Connection = test::LoopbackConnection;
using test::readable;

} // namespace

TEST(SocketPoller, WatchingASocketTwiceFailsWithTheCallsName) {
    Connection connection;
    SocketPoller poller;
    poller.watch(*connection.served);
    try {
        poller.watch(*connection.served);
        FAIL() << "watched twice";
    } catch (const SocketError& error) {
        EXPECT_EQ(error.operation(), "epoll_ctl");
    }
}

TEST(SocketPoller, ASignalDoesNotEndTheWait) {
    // A handler that does nothing, not SIG_IGN: only a caught signal interrupts epoll's wait.
    struct sigaction ignored {};
    ignored.sa_handler = [](int) {};
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignored, &before), 0);
    Connection connection;
    SocketPoller poller;
    poller.watch(*connection.served);
    const pthread_t waiting = ::pthread_self();
    std::thread peer([&] {
        // Gives the test's thread time to enter the wait before the signal comes.
        std::this_thread::sleep_for(20ms);
        ::pthread_kill(waiting, SIGUSR1);
        // Keeps the byte apart from the signal, so a wait ended by the signal would find nothing
        // ready.
        std::this_thread::sleep_for(20ms);
        connection.client->write("x");
    });

    const std::vector<SystemHandle> ready = readable(poller, std::nullopt);

    // Joined before the old handler returns, since SIGUSR1 would by default end the process.
    peer.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(ready, std::vector<SystemHandle>{connection.served->handle()});
}

} // namespace vantle::SocketPollerTests
