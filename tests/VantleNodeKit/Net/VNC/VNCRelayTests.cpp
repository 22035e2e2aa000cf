#include "VantleNodeKit/Net/Gateway.h"
#include "VantleNodeKit/Net/MeshSurroundings.h"
#include "VantleNodeKit/Net/Ports/TunnelPeers.h"
#include "VantleNodeKit/Net/VNC/RFBHandshake.h"
#include "VantleNodeKit/Net/VNC/VNCRelay.h"
#include "VantleNodeKit/Transport/HTTPClient.h"
#include "VantleNodeKit/Transport/TestServer.h"
#include "VantleNodeKit/Transport/WebSocket.h"
#include "posix/XvncServer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace vantle {
namespace {

using namespace std::chrono_literals;
using test::CapturedLog;
using test::MeshSurroundings;
using test::TemporaryFolder;
using test::XvncServer;

constexpr double patience = 10;

std::uint16_t closedPort() {
    return Socket::listen("127.0.0.1", 0, 1)->localPort();
}

// A node serving GET /vnc, with its own vnc.json and screen switch.
class ScreenNode : public MeshSurroundings {
public:
    ScreenNode()
        : server([this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
              vnc().serve(connection, request);
          }) {}

    VNCRelay vnc() const {
        return VNCRelay(pairing, hub, mark, folder / "vnc.json", [this] { return screenAllowed.load(); });
    }

    void storePassword(const std::string& json) const { test::writeFile(folder / "vnc.json", json); }

    HTTPClient::Response get(const std::string& target,
                             const HTTPClient::RequestHeaders& headers = {}) const {
        return HTTPClient::send("127.0.0.1", server.port, "GET", target, headers, {}, patience);
    }
    std::shared_ptr<WebSocket> open(const std::string& target) const {
        auto socket = WebSocket::connect("127.0.0.1", server.port, target,
                                         {{"Authorization", "Bearer " + token}}, patience);
        socket->setReceiveDeadline(WebSocket::Clock::now() + 30s);
        return socket;
    }

    TemporaryFolder folder;
    std::atomic<bool> screenAllowed{true};
    TestServer server; // last: its connection threads end before the rest goes
};

// The mesh window in front of another machine's node: it checks the calling node's mark and hands the
// upgrade, as coming from that node, to the other node's /vnc. It knows only the machine "m1".
class WindowTo {
public:
    WindowTo(const MeshMark& caller, const ScreenNode& other)
        : caller(caller), other(other),
          server([this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
              forward(connection, request);
          }) {}

    std::uint16_t port() const { return server.port; }
    std::vector<HTTPServerRequest> requests() const {
        std::lock_guard guard(lock);
        return seen;
    }

private:
    void forward(const std::shared_ptr<HTTPConnection>& connection, HTTPServerRequest request) {
        {
            std::lock_guard guard(lock);
            seen.push_back(request);
        }
        if (request.path != "/peer/m1/vnc" || !caller.peer(request.headers))
            return connection->respond(HTTPServerResponse::text("", 404));
        request.path = "/vnc";
        request.headers["x-vantle-mesh"] = other.mark.secret();
        request.headers["x-vantle-peer-id"] = "m0";
        request.headers["x-vantle-peer-name"] = "거실 PC";
        other.vnc().serve(connection, request);
    }

    const MeshMark& caller;
    const ScreenNode& other;
    mutable std::mutex lock;
    std::vector<HTTPServerRequest> seen;
    TestServer server;
};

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

TEST(VNCRelayTest, RequestedPortIs5900WhenAbsentAndOtherwiseADecimalPort) {
    const struct {
        std::optional<std::string> text;
        std::optional<int> port;
    } cases[] = {
        {std::nullopt, 5900},
        {"1", 1},
        {"65535", 65535},
        {"5901", 5901},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"59 00", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& example : cases) {
        HTTPServerRequest::Fields query;
        if (example.text)
            query["port"] = *example.text;
        EXPECT_EQ(VNCRelay::requestedPort(query), example.port) << example.text.value_or("(absent)");
    }
}

TEST(VNCRelayTest, RefusesBeforeTouchingAnyScreen) {
    const std::uint16_t nobody = closedPort();
    const std::string nobodyText =
        "이 PC의 화면 공유(VNC, 포트 " + std::to_string(nobody) + ")가 꺼져 있어요";
    enum class Caller { nobody, device, wrongBearerGoodQuery, mesh };
    const struct {
        std::string name;
        Caller caller;
        std::string query;
        bool screenAllowed;
        int status;
        std::string text;
    } cases[] = {
        {"no token", Caller::nobody, "", true, 401, "짝지은 기기만 화면을 볼 수 있어요"},
        {"unknown bearer", Caller::wrongBearerGoodQuery, "", true, 401, "짝지은 기기만 화면을 볼 수 있어요"},
        {"port 0", Caller::device, "&port=0", true, 400, "포트는 1~65535 사이 숫자예요"},
        {"port 65536", Caller::device, "&port=65536", true, 400, "포트는 1~65535 사이 숫자예요"},
        {"port abc", Caller::device, "&port=abc", true, 400, "포트는 1~65535 사이 숫자예요"},
        {"second hop", Caller::mesh, "&machine=m1", true, 400,
         "기기 네트워크 요청은 다른 기기로 잇지 않아요"},
        {"screen off", Caller::device, "", false, 403, "이 PC는 원격 화면을 꺼 두었어요"},
        {"screen off, from the mesh", Caller::mesh, "", false, 403, "이 PC는 원격 화면을 꺼 두었어요"},
        {"no VNC server", Caller::device, "&port=" + std::to_string(nobody), true, 503, nobodyText},
        {"no VNC server, from the mesh", Caller::mesh, "&port=" + std::to_string(nobody), true, 503,
         nobodyText},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        ScreenNode node;
        node.screenAllowed = example.screenAllowed;
        HTTPClient::RequestHeaders headers;
        std::string query = "?x=1" + example.query;
        switch (example.caller) {
        case Caller::nobody:
            break;
        case Caller::device:
            headers["Authorization"] = "Bearer " + node.token;
            break;
        case Caller::wrongBearerGoodQuery:
            headers["Authorization"] = "Bearer nope";
            query += "&token=" + node.token;
            break;
        case Caller::mesh:
            headers["X-Vantle-Mesh"] = node.mark.secret();
            break;
        }
        const auto answer = node.get("/vnc" + query, headers);
        EXPECT_EQ(answer.status, example.status);
        EXPECT_EQ(answer.text(), example.text);
    }
}

TEST(VNCRelayTest, RelayRefusalsNameTheMachine) {
    ScreenNode other;
    ScreenNode node;
    WindowTo window(node.mark, other);
    const std::uint16_t windowGone = closedPort();
    const std::uint16_t nobody = closedPort();
    const struct {
        std::string name;
        std::string query;
        std::optional<std::uint16_t> window;
        bool screenThere;
        int status;
        std::string text;
    } cases[] = {
        {"no device network", "machine=m1", std::nullopt, true, 502, "기기 네트워크에 들어가 있지 않아요"},
        {"window gone", "machine=m1", windowGone, true, 502,
         "작업실 PC에 닿지 못했어요: 127.0.0.1:" + std::to_string(windowGone) + "에 연결하지 못했어요"},
        {"unknown to the window", "machine=m2", window.port(), true, 404,
         "다른 기기에 닿지 못했어요 (HTTP 404)"},
        {"screen off there", "machine=m1", window.port(), false, 403,
         "작업실 PC에서 원격 화면을 꺼 두었어요"},
        {"no VNC server there", "machine=m1&port=" + std::to_string(nobody), window.port(), true, 503,
         "작업실 PC의 화면 공유(VNC)가 꺼져 있어요"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        other.screenAllowed = example.screenThere;
        node.hub.setWindow(example.window ? std::optional(NetHub::Window{"127.0.0.1", *example.window})
                                          : std::nullopt);
        const auto answer = node.get("/vnc?" + example.query, {{"Authorization", "Bearer " + node.token}});
        EXPECT_EQ(answer.status, example.status);
        EXPECT_EQ(answer.text(), example.text);
    }
    // The window was asked with this node's mark for the other node's /vnc on the asked port.
    const auto asked = window.requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().path, "/peer/m1/vnc");
    EXPECT_EQ(asked.back().query, (HTTPServerRequest::Fields{{"port", std::to_string(nobody)}}));
    EXPECT_EQ(asked.back().headers.at("x-vantle-mesh"), node.mark.secret());
}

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
} // namespace vantle
