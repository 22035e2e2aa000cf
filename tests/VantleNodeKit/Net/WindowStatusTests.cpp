/*
 * Fetches a status from a scripted loopback window and checks both ends of the exchange: the
 * fields read from the reply and the mesh header in the request. Replies that give no status, and
 * a port where nothing listens, must each come back as an error value whose text tells the cause.
 */
#include "Ports/TunnelPeers.h"
#include "VantleNodeKit/Net/WindowStatus.h"
#include "VantleNodeKit/Transport/HTTPClientFailure.h"

#include <gtest/gtest.h>

namespace vantle::WindowStatusTests {
namespace {

using test::TestWindow;

// The length is counted from the body, so an empty body is announced as "Content-Length: 0" and
// the reader needn't wait for the connection to close.
std::string answer(std::string_view status, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

TEST(WindowStatus, ReadsTheStatusTheWindowGives) {
    TestWindow window(answer("200 OK", R"({"id":"m1","hostname":"box","peers":[]})"));
    const auto status = WindowStatus::fetch(NetHub::Window{"127.0.0.1", window.port()}, "a1b2c3");
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->hostname, "box");
    ASSERT_EQ(window.heads().size(), 1u);
    EXPECT_NE(window.heads()[0].find("X-Vantle-Mesh: a1b2c3\r\n"), std::string::npos);
}

TEST(WindowStatus, EveryWayOfNotGettingAStatusIsAFailure) {
    const struct {
        std::string reply;
        std::string failure; // a part of the failure's text
    } cases[] = {
        {answer("503 Service Unavailable", ""), "로컬 창구가 상태를 알려 주지 않았어요 (HTTP 503)"},
        {answer("200 OK", "not a status"), "parse error"},
        {answer("200 OK", R"({"hostname":"box"})"), "id"},
    };
    // Each reply gets a window of its own, so no case sees the connection of another.
    for (const auto& refusal : cases) {
        TestWindow window(refusal.reply);
        const auto status = WindowStatus::fetch(NetHub::Window{"127.0.0.1", window.port()}, "a1b2c3");
        ASSERT_FALSE(status) << refusal.reply;
        EXPECT_NE(status.error().message.find(refusal.failure), std::string::npos) << status.error().message;
    }

    // The listener is a temporary that closes at the end of this statement. Only its port number
    // stays, so the fetch below finds nobody there.
    const std::uint16_t closed = Socket::listen("127.0.0.1", 0, 1)->localPort();
    const auto unreachable = WindowStatus::fetch(NetHub::Window{"127.0.0.1", closed}, "a1b2c3");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().message,
              HTTPClientFailure::connect("127.0.0.1:" + std::to_string(closed)).message());
}

} // namespace
} // namespace vantle::WindowStatusTests
