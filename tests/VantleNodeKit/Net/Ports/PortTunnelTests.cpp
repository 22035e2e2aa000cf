/*
 * Drives a single tunnel between real loopback sockets: a client connects to the local listener,
 * the opener asks a window for a connection to the remote port, and bytes are then relayed both
 * ways. Some tests use a real opener with a scripted window, others an opener that fails or blocks
 * on purpose. A tunnel begins to serve clients after start, and stop closes its listener and
 * relays. Relaying happens in the background, so counts and request heads are polled, while
 * reading a client to its end shows that the tunnel has closed it.
 */
#include "TunnelPeers.h"
#include "VantleNodeKit/Net/Ports/PortTunnel.h"
#include "VantleNodeKit/Transport/HTTPClientFailure.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace vantle::PortTunnelTests {
namespace {

using test::CapturedLog;
using test::echoAfterEnd;
using test::eventually;
using test::LoopbackServer;
using test::readAll;
using test::TestWindow;

const std::string secret = "a1b2c3";

// The listener exists before the tunnel does, on a port the system picks. The text "box 22" is
// what names the tunnel in its log lines.
std::shared_ptr<PortTunnel> tunnelThrough(
    PortTunnel::Opener opener, std::function<void()> onChange = [] {}) {
    return PortTunnel::create(UUID::random(), Socket::listen("127.0.0.1", 0, PortTunnel::backlog),
                              std::move(opener), "box 22", std::move(onChange));
}

PortTunnel::Opener windowOpener(const TestWindow& window, int remotePort) {
    // The window's port is copied into the opener, so the opener keeps no reference to the window
    // object.
    return [port = window.port(), remotePort] {
        return PortTunnel::connect(NetHub::Window{"127.0.0.1", port}, secret, "m1", remotePort, 10);
    };
}

std::shared_ptr<Socket> connectTo(const PortTunnel& tunnel) {
    return Socket::connect("127.0.0.1", tunnel.localPort);
}

TEST(PortTunnelTest, CarriesBytesThroughTheWindowWithItsEarlyBytesFirstAndTheReplyAfterTheClientsEnd) {
    LoopbackServer remote(echoAfterEnd());
    // The bytes "early;" follow the blank line that ends the reply's headers, so they can arrive
    // in the same read as the headers. They belong to the tunnelled stream and must reach the
    // client ahead of anything the remote end sends.
    TestWindow window("HTTP/1.1 200 Connection established\r\n\r\nearly;");
    auto tunnel = tunnelThrough(windowOpener(window, remote.port()));
    tunnel->start();

    auto client = connectTo(*tunnel);
    client->write("ping");
    // The remote end answers only once it has read the client's end: the reply must still arrive.
    client->shutdownWrite();
    EXPECT_EQ(readAll(*client), "early;echo:ping");

    const std::string target = "m1:" + std::to_string(remote.port());
    ASSERT_EQ(window.heads().size(), 1u);
    // The whole head is compared, so an added, missing or reordered header fails the test.
    EXPECT_EQ(window.heads()[0], "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                                     "\r\nX-Vantle-Mesh: " + secret + "\r\n\r\n");
    // The client can see its end before the tunnel has finished its own accounting, hence the
    // wait.
    EXPECT_TRUE(eventually([&] { return tunnel->count() == 0; }));
    tunnel->stop();
}

TEST(PortTunnelTest, WindowRefusalsAndAnUnreachableWindowBecomeFailureTexts) {
    // The window's body becomes the failure text, with its trailing blanks cut and the status
    // appended: "no tunnel\r\n" gives "no tunnel (HTTP 503)". An empty body falls back to a fixed
    // sentence. The byte 0xff is not valid UTF-8 and is replaced by U+FFFD, so the text can still
    // be shown.
    const struct {
        std::string reply;
        std::string failure;
    } cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 11\r\n\r\nno tunnel\r\n",
         "no tunnel (HTTP 503)"},
        {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
         "로컬 창구가 거절했어요 (HTTP 503)"},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\n\xff ", "\xEF\xBF\xBD (HTTP 403)"},
        // A window that breaks off before answering.
        {"", HTTPClientFailure::closed().message()},
    };
    for (const auto& refusal : cases) {
        TestWindow window(refusal.reply);
        const auto remote =
            PortTunnel::connect(NetHub::Window{"127.0.0.1", window.port()}, secret, "m1", 22, 10);
        ASSERT_FALSE(remote) << refusal.failure;
        EXPECT_EQ(remote.error().message, refusal.failure);
    }

    // The listener ends with this statement, which leaves a port number that refuses connections.
    const std::uint16_t closed = Socket::listen("127.0.0.1", 0, 1)->localPort();
    const auto unreachable = PortTunnel::connect(NetHub::Window{"", closed}, secret, "m1", 22, 10);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().message, "기기 네트워크 도우미(vantle-net)의 로컬 창구에 닿지 못했어요");
}

TEST(PortTunnelTest, ARepeatedFailureIsLoggedOnceAndEachClientIsClosedWithoutAByte) {
    CapturedLog log;
    auto tunnel = tunnelThrough(
        []() -> std::expected<PortTunnel::Remote, Failure> { return std::unexpected(Failure{"창구 없음"}); });
    tunnel->start();
    // Each client is read to its end before the next one connects, so the opener fails ten times
    // in a row with the same text, and only the first failure is logged.
    for (int client = 0; client < 10; ++client) {
        auto socket = connectTo(*tunnel);
        EXPECT_EQ(readAll(*socket), "");
    }
    EXPECT_TRUE(eventually([&] { return tunnel->count() == 0; }));
    tunnel->stop();
    EXPECT_EQ(log.occurrences("포트 연결(box 22)을 잇지 못했어요: 창구 없음"), 1u);
}

TEST(PortTunnelTest, AConnectionCountsWhileItWaitsForTheWindow) {
    std::promise<void> release;
    // A shared future can be copied, which the opener needs because it is stored in a
    // std::function.
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    std::vector<int> counts;
    // Declared before it is assigned because the change callback captures it by reference. The
    // callback uses the pointer, so it must not run before the assignment; connections begin only
    // after start.
    std::shared_ptr<PortTunnel> tunnel;
    tunnel = tunnelThrough(
        [released]() -> std::expected<PortTunnel::Remote, Failure> {
            // Keeps the connection in the stage where the client is accepted but no remote exists
            // yet.
            released.wait();
            return std::unexpected(Failure{"늦음"});
        },
        [&] {
            // The callback runs outside the test's own thread, so the vector is guarded on both
            // sides.
            std::lock_guard guard(lock);
            counts.push_back(tunnel->count());
        });
    tunnel->start();
    auto client = connectTo(*tunnel);
    EXPECT_TRUE(eventually([&] { return tunnel->count() == 1; }));
    release.set_value();
    EXPECT_EQ(readAll(*client), "");
    // The client's end may come before the second callback, so the test waits for both entries, 1
    // and then 0, before it stops the tunnel.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return counts.size() == 2;
    }));
    tunnel->stop();
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
}

TEST(PortTunnelTest, StopClosesEveryRelayAndTheListener) {
    LoopbackServer remote(echoAfterEnd());
    TestWindow window("HTTP/1.1 200 OK\r\n\r\n");
    auto tunnel = tunnelThrough(windowOpener(window, remote.port()));
    tunnel->start();
    auto first = connectTo(*tunnel);
    auto second = connectTo(*tunnel);
    // Both requests have reached the window by now, so stop meets two connections in progress and
    // not ones still waiting to be accepted.
    ASSERT_TRUE(eventually([&] { return window.heads().size() == 2; }));

    tunnel->stop();
    EXPECT_EQ(readAll(*first), "");
    EXPECT_EQ(readAll(*second), "");
    EXPECT_TRUE(eventually([&] { return tunnel->count() == 0; }));
    EXPECT_FALSE(Socket::accepts("127.0.0.1", tunnel->localPort, 1));
}

TEST(PortTunnelTest, StopBeforeStartOnlyClosesTheListener) {
    auto tunnel = tunnelThrough(
        []() -> std::expected<PortTunnel::Remote, Failure> { return std::unexpected(Failure{"unused"}); });
    tunnel->stop();
    EXPECT_FALSE(Socket::accepts("127.0.0.1", tunnel->localPort, 1));
    // A start after a stop must not bring the tunnel back to life, and a second stop must do no
    // harm.
    tunnel->start();
    tunnel->stop();
    EXPECT_EQ(tunnel->count(), 0);
}

TEST(PortTunnelTest, PreferredLocalPorts) {
    // Port 22 is tried from 10022 upwards, which is 22 + 10000, and 8080 from itself. A previous
    // port goes first and is not repeated: 15901 leads and is skipped after 15900. A previous
    // value of 70000 is out of range and dropped, and the list from 65530 ends at 65535 instead of
    // running past the last port.
    const struct {
        int remote;
        std::optional<int> previous;
        std::vector<int> ports;
    } cases[] = {
        {22, std::nullopt, {10022, 10023, 10024, 10025, 10026, 10027, 10028, 10029, 10030, 10031}},
        {5900, 15901, {15901, 15900, 15902, 15903, 15904, 15905, 15906, 15907, 15908, 15909}},
        {8080, std::nullopt, {8080, 8081, 8082, 8083, 8084, 8085, 8086, 8087, 8088, 8089, 8090}},
        {65530, 70000, {65530, 65531, 65532, 65533, 65534, 65535}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(PortTunnel::preferredLocalPorts(entry.remote, entry.previous), entry.ports) << entry.remote;
}

TEST(PortTunnelTest, ListenSkipsAPortSomethingAnswersOnAndFallsBackToAnyPort) {
    auto taken = Socket::listen("127.0.0.1", 0, 1);
    // The only preferred port is in use, so the list is exhausted and the system picks a port. The
    // listener reports that real number, not 0.
    auto listener = PortTunnel::listen({taken->localPort()});
    ASSERT_TRUE(listener);
    EXPECT_NE(listener->localPort(), taken->localPort());
    EXPECT_NE(listener->localPort(), 0);
}

} // namespace
} // namespace vantle::PortTunnelTests
