#include "VantleNodeKit/Net/Ports/TunnelPeers.h"
#include "VantleNodeKit/Net/VNC/RFBHandshake.h"
#include "VantleNodeKit/Net/VNC/ScreenNode.h"
#include "VantleNodeKit/Net/VNC/WindowTo.h"
#include "VantleNodeKit/Transport/WebSocket.h"
#include "XvncServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace vantle::VNCRelayXvncTests {
namespace {

using test::CapturedLog;
using test::ScreenNode;
using test::WindowTo;
using test::XvncServer;

// The browser's side of RFB over binary WebSocket messages.
class Viewer {
public:
    explicit Viewer(std::shared_ptr<WebSocket> socket) : socket(std::move(socket)) {}

    std::string read(std::size_t count) {
        while (buffer.size() < count) {
            const auto message = socket->receive();
            if (!message)
                return {};
            if (!message->isText())
                buffer += message->data;
        }
        std::string taken = buffer.substr(0, count);
        buffer.erase(0, count);
        return taken;
    }
    void write(const std::string& bytes) { socket->sendBinary(bytes); }

    // The security types the server offers to an RFB 3.8 viewer.
    std::string securityOffer() {
        EXPECT_EQ(read(12), "RFB 003.008\n");
        write("RFB 003.008\n");
        const std::string count = read(1);
        return count.empty() ? "" : read(static_cast<std::uint8_t>(count[0]));
    }

    // The whole handshake against a node that authenticated for the viewer, and the server's
    // description of its screen: width, height and name.
    std::tuple<int, int, std::string> handshake(const std::string& betweenSecurityAndInit = "") {
        EXPECT_EQ(securityOffer(), std::string("\x01", 1));
        write(std::string("\x01", 1));
        EXPECT_EQ(read(4), std::string(4, '\0'));
        if (!betweenSecurityAndInit.empty())
            socket->sendText(betweenSecurityAndInit);
        write(std::string("\x01", 1)); // a shared session
        const std::string head = read(24);
        if (head.size() < 24)
            return {};
        const std::string name = read(number(head.substr(20, 4)));
        return {number(head.substr(0, 2)), number(head.substr(2, 2)), name};
    }

private:
    static int number(std::string_view bytes) {
        int value = 0;
        for (const char byte : bytes)
            value = (value << 8) | static_cast<std::uint8_t>(byte);
        return value;
    }

    std::shared_ptr<WebSocket> socket;
    std::string buffer;
};

const std::tuple<int, int, std::string> testScreen{XvncServer::width, XvncServer::height,
                                                   std::string(XvncServer::desktopName)};

class VNCRelayWithXvnc : public testing::Test {
protected:
    void SetUp() override {
        if (!XvncServer::installed("Xvnc") || !XvncServer::installed("vncpasswd"))
            GTEST_SKIP()
                << "TigerVNC's Xvnc and vncpasswd are not installed (scripts/setup.sh installs them)";
    }
};

// The viewer never sees the password: the node answers the server's challenge, offers the viewer no
// authentication, and the two go on as if they had met. A text message in between means nothing.
TEST_F(VNCRelayWithXvnc, NodeAnswersTheServersPasswordForTheViewer) {
    XvncServer server("VncAuth", "secret12");
    ScreenNode node;
    node.storePassword(R"({"password":"secret12"})");
    CapturedLog log;
    Viewer viewer(node.open("/vnc?port=" + std::to_string(server.port())));
    EXPECT_EQ(viewer.handshake("hello"), testScreen);
    EXPECT_EQ(
        log.occurrences("원격 화면을 열었어요 (포트 " + std::to_string(server.port()) + ", 노드가 인증)"),
        1u);
}

TEST_F(VNCRelayWithXvnc, WithoutAPasswordForThePortTheViewerMeetsTheServerItself) {
    XvncServer server("VncAuth", "secret12");
    const struct {
        std::string name;
        std::optional<std::string> file;
    } cases[] = {
        {"no vnc.json", std::nullopt},
        {"password for another port", R"({"password":"secret12","port":1})"},
        {"empty password", R"({"password":""})"},
        {"unreadable file", "{"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        ScreenNode node;
        if (example.file)
            node.storePassword(*example.file);
        Viewer viewer(node.open("/vnc?port=" + std::to_string(server.port())));
        EXPECT_EQ(viewer.securityOffer(), std::string("\x02", 1));
    }
}

TEST_F(VNCRelayWithXvnc, AServerWithoutAUsableTypeIsReachedAgainAndLeftToTheViewer) {
    XvncServer server("TLSVnc", "secret12");
    ScreenNode node;
    node.storePassword(R"({"password":"secret12"})");
    Viewer viewer(node.open("/vnc?port=" + std::to_string(server.port())));
    const std::string offer = viewer.securityOffer();
    EXPECT_FALSE(offer.empty());
    EXPECT_EQ(offer.find_first_of(std::string("\x01\x02", 2)), std::string::npos);
}

TEST_F(VNCRelayWithXvnc, AWrongStoredPasswordIsRefusedBeforeTheViewerIsLetIn) {
    XvncServer server("VncAuth", "secret12");
    ScreenNode node;
    node.storePassword(R"({"password":"wrong123"})");
    CapturedLog log;
    try {
        node.open("/vnc?port=" + std::to_string(server.port()));
        FAIL() << "the viewer was let in";
    } catch (const WebSocket::ConnectFailure& failure) {
        EXPECT_EQ(failure,
                  WebSocket::ConnectFailure::refused(502, std::string(RFBHandshake::passwordMismatch)));
    }
    EXPECT_EQ(log.occurrences("원격 화면 인증에 실패했어요 (포트 " + std::to_string(server.port()) + ")"),
              1u);
}

// Through the window the other machine's node authenticates to its own server; the viewer here sees
// the same greeting as on that machine.
TEST_F(VNCRelayWithXvnc, AnotherMachinesScreenComesThroughTheWindow) {
    XvncServer server("VncAuth", "secret12");
    ScreenNode other;
    other.storePassword(R"({"password":"secret12"})");
    ScreenNode node;
    node.screenAllowed = false; // this PC's own switch does not matter for another machine's screen
    WindowTo window(node.mark, other);
    node.openWindow(window.port());
    CapturedLog log;

    Viewer viewer(node.open("/vnc?machine=m1&port=" + std::to_string(server.port())));
    EXPECT_EQ(viewer.handshake(), testScreen);
    EXPECT_EQ(log.occurrences(", 노드가 인증, 거실 PC에서)"), 1u);
}

} // namespace
} // namespace vantle::VNCRelayXvncTests
