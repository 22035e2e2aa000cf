#include "MeshSurroundings.h"
#include "Ports/TunnelPeers.h"
#include "VantleNodeKit/Net/Gateway.h"
#include "VantleNodeKit/Transport/HTTPClient.h"
#include "VantleNodeKit/Transport/TestServer.h"
#include "VantleNodeKit/Transport/WebSocket.h"
#include "Wire/ServerMessage.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace vantle::GatewayTests {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::MeshSurroundings;
using Response = HTTPServerResponse;

// Handed to both the HTTP client and the WebSocket connect, so a relay that hangs fails its test
// instead of blocking the run.
constexpr double patience = 10;

// Stands in for the mesh window and the other machine's node behind it. File requests get a canned
// answer; the device endpoint serves a relayed device as a node does: its first message, then an echo
// of everything until the device leaves ("bye" makes this side leave first). "/peer/refuser/ws" is a
// node that turns the relay down.
class OtherNode {
public:
    // The default "fine" is what a carried file request brings back; tests pass another answer to
    // see which headers, statuses and bodies survive the relay.
    explicit OtherNode(Response filesAnswer = Response::text("fine"))
        : filesAnswer(std::move(filesAnswer)),
          server([this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
              // The handler may run as soon as the server is up. The server is initialized last,
              // so the lock, the list and the canned answer it touches exist by then.
              handle(connection, request);
          }) {}

    std::uint16_t port() const { return server.port; }
    // Returns a copy made under the lock, so a test can read it while connection threads go on
    // adding requests.
    std::vector<HTTPServerRequest> requests() const {
        std::lock_guard guard(lock);
        return seen;
    }
    // Empty until a relayed device has sent something, and also when it left before its first
    // message.
    std::optional<WebSocket::Message> firstMessage() const {
        std::lock_guard guard(lock);
        return first;
    }
    // Turns true on a connection thread after the echo loop has ended and the socket was closed,
    // so a test has to poll for it.
    bool deviceLeft() const { return left; }

private:
    // Records the request before choosing an answer, so refused requests are counted too. For a
    // relayed device it keeps its connection thread until the conversation is over.
    void handle(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
        {
            // The lock covers just the insertion. Held any longer, it would make requests() wait
            // for the blocking receives further down.
            std::lock_guard guard(lock);
            seen.push_back(request);
        }
        if (request.path == "/peer/refuser/ws")
            return connection->respond(Response::text("denied\n", 403));
        if (request.path != "/peer/m1/ws")
            return connection->respond(filesAnswer);
        const auto socket = WebSocket::accept(connection, request);
        if (!socket)
            return;
        // The first message is stored before "welcome" goes out, so a test that has received
        // "welcome" can read firstMessage() without polling.
        const auto message = socket->receive();
        {
            std::lock_guard guard(lock);
            first = message;
        }
        socket->sendText("welcome");
        // An empty receive ends the loop when the device is gone. "bye" ends it without an echo,
        // so the device's next receive finds the end of the connection and not a message.
        while (auto echoed = socket->receive()) {
            if (*echoed == WebSocket::Message::text("bye"))
                break;
            socket->send(*echoed);
        }
        socket->close();
        left = true;
    }

    mutable std::mutex lock;
    std::vector<HTTPServerRequest> seen;
    std::optional<WebSocket::Message> first;
    std::atomic<bool> left{false};
    // Never changes after construction, so connection threads read it without the lock.
    const Response filesAnswer;
    TestServer server; // last: its connection threads end before the rest goes
};

// This node: "/ws?machine=…" goes to the screen relay, "/api/files/<action>?machine=…" to the file
// relay, as the router hands them over.
class RelayingNode : public MeshSurroundings {
public:
    // The gateway is built anew for each request; what has to last between requests lives in the
    // inherited pairing, hub and mark.
    RelayingNode()
        : server([this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
              const Gateway gateway(pairing, hub, mark);
              // A request without a machine gets an empty id, where at() alone would throw.
              const std::string machine =
                  request.query.contains("machine") ? request.query.at("machine") : "";
              // Holds a peer when the headers carry this node's own mark and nothing otherwise. It
              // is how the relays learn that a request already came through the mesh.
              const auto from = mark.peer(request.headers);
              // Whatever is not "/ws" counts as a file request, and its prefix is cut off:
              // "/api/files/content" hands on "content".
              if (request.path == "/ws")
                  gateway.relayScreen(connection, request, machine, from);
              else
                  gateway.relayFiles(connection, request, machine, request.path.substr(strlen("/api/files/")),
                                     from);
          }) {}

    HTTPClient::Response files(const std::string& method, const std::string& target,
                               const HTTPClient::RequestHeaders& headers = {},
                               std::string_view body = {}) const {
        return HTTPClient::send("127.0.0.1", server.port, method, target, headers, body, patience);
    }

    // Throws WebSocket::ConnectFailure when the upgrade is refused, which the last test here
    // relies on.
    std::shared_ptr<WebSocket> screen(const std::string& machine,
                                      const HTTPClient::RequestHeaders& headers = {}) const {
        auto socket =
            WebSocket::connect("127.0.0.1", server.port, "/ws?machine=" + machine, headers, patience);
        // A single point in time for the whole conversation, not a fresh 20 seconds for each
        // receive.
        socket->setReceiveDeadline(WebSocket::Clock::now() + 20s);
        return socket;
    }

    std::string bearer() const { return "Bearer " + token; }

    // Belongs to the derived class, so it is built after the inherited pairing, hub and mark and
    // destroyed before them; its handler threads use all three.
    TestServer server;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing message
// is decoded as empty text, and text that does not decode becomes a Pong, which no case expects,
// so the caller's comparison fails too instead of an empty optional being read.
ServerMessage decoded(const std::optional<WebSocket::Message>& message) {
    EXPECT_TRUE(message && message->isText());
    const auto decoded = ServerMessage::decode(message ? message->data : "");
    EXPECT_TRUE(decoded.has_value());
    return decoded ? *decoded : ServerMessage{ServerMessage::Pong{}};
}

// Letters, digits and "-._~" pass unchanged, and other characters are escaped byte by byte in
// UTF-8: "책" is the three bytes EC B1 85 and becomes %EC%B1%85. The slash in "a/b" has to be
// escaped, or the id would spread over two segments. An empty id leaves two slashes in a row.
TEST(GatewayTest, PeerPathEscapesTheMachineIdButNotTheRest) {
    const struct {
        std::string machine;
        std::string path;
    } cases[] = {
        {"m1", "/peer/m1/ws"},
        {"a/b", "/peer/a%2Fb/ws"},
        {"Az09-._~", "/peer/Az09-._~/ws"},
        {"a b?c#d%", "/peer/a%20b%3Fc%23d%25/ws"},
        {"책", "/peer/%EC%B1%85/ws"},
        {"", "/peer//ws"},
    };
    for (const auto& example : cases)
        EXPECT_EQ(Gateway::peerPath(example.machine, "/ws"), example.path) << example.machine;
    // The second argument is appended as it stands, so its "?" still starts a query.
    EXPECT_EQ(Gateway::peerPath("m1", "/vnc?port=5900"), "/peer/m1/vnc?port=5900");
}

// Keys sort by byte value, which puts "M" before "a" and "a" before "z". An empty value keeps its
// "=", and no fields at all give no "?". A space becomes %20 and a plus %2B, because a bare "+"
// may be read as a space.
TEST(GatewayTest, QueryStringSortsByKeyAndEscapesBothSides) {
    const struct {
        HTTPServerRequest::Fields query;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{{"path", "/home/a"}}, "?path=%2Fhome%2Fa"},
        {{{"z", "1"}, {"a", "x y"}, {"M", ""}}, "?M=&a=x%20y&z=1"},
        {{{"k&=", "v&=+"}}, "?k%26%3D=v%26%3D%2B"},
        {{{"이름", "보고서.txt"}}, "?%EC%9D%B4%EB%A6%84=%EB%B3%B4%EA%B3%A0%EC%84%9C.txt"},
    };
    for (const auto& example : cases)
        EXPECT_EQ(Gateway::queryString(example.query), example.text);
}

// The body is trimmed first. When nothing is left, as with " \r\n\t", the sentence is made from
// the machine's name and the status. In these cases Korean text stands alone, while an English
// word such as "denied" is put behind the machine's name.
TEST(GatewayTest, ReasonKeepsTheHelpersOwnTextAndNamesTheMachineOtherwise) {
    const struct {
        int status;
        std::string body;
        std::string reason;
    } cases[] = {
        {404, "", "집 PC에 닿지 못했어요 (HTTP 404)"},
        {500, " \r\n\t", "집 PC에 닿지 못했어요 (HTTP 500)"},
        {404, "없는 기기예요\n", "없는 기기예요"},
        {502, "  피어가 응답하지 않아요 ", "피어가 응답하지 않아요"},
        {403, "denied\n", "집 PC에 닿지 못했어요: denied"},
        {500, "boom", "집 PC에 닿지 못했어요: boom"},
    };
    for (const auto& example : cases)
        EXPECT_EQ(Gateway::reason(example.status, example.body, "집 PC"), example.reason) << example.status;
}

// Follows one upload in both directions: first what the device gets back, then what reached the
// machine.
TEST(GatewayTest, FileRequestGoesToTheMachineWithTheMarkAndWithoutTheDevicesToken) {
    Response file = Response::text("file bytes");
    // X-Private shows that the answer's headers are picked one by one and not copied wholesale.
    file.headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", "attachment; filename*=UTF-8''x"},
                    {"Cache-Control", "no-store"},
                    {"X-Private", "kept back"}};
    OtherNode other(file);
    RelayingNode node;
    node.openWindow(other.port());

    // The bearer header wins over the query's token, which is wrong here and must not travel on.
    const auto answer =
        node.files("PUT",
                   "/api/files/content?token=wrong&machine=m1&zeta=1&path=%2Fhome%2Fa%20b%2F%EC%B1%85"
                   "&alpha=x%2By",
                   {{"Authorization", node.bearer()}, {"Content-Type", "text/markdown"}}, "new text");

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "file bytes");
    EXPECT_EQ(answer.headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(answer.headers.at("content-disposition"), "attachment; filename*=UTF-8''x");
    EXPECT_EQ(answer.headers.at("cache-control"), "no-store");
    EXPECT_FALSE(answer.headers.contains("x-private"));

    // ASSERT, because the next line indexes the list. The exact count also rules out a second
    // attempt.
    ASSERT_EQ(other.requests().size(), 1u);
    const HTTPServerRequest sent = other.requests()[0];
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.path, "/peer/m1/api/files/content");
    // "machine" and "token" are used up by this node and do not travel on. The other fields were
    // decoded and escaped again on the way: "x%2By" has to arrive as "x+y", not as "x y".
    EXPECT_EQ(sent.query,
              (HTTPServerRequest::Fields{{"alpha", "x+y"}, {"path", "/home/a b/책"}, {"zeta", "1"}}));
    EXPECT_EQ(sent.body, "new text");
    // The mark takes the place of the device's token: it tells the receiver that the request was
    // relayed, and the authorization header stays behind.
    EXPECT_EQ(sent.headers.at("x-vantle-mesh"), node.mark.secret());
    EXPECT_EQ(sent.headers.at("content-type"), "text/markdown");
    // Host names the window that was connected to, not the node the device had addressed.
    EXPECT_EQ(sent.headers.at("host"), "127.0.0.1:" + std::to_string(other.port()));
    EXPECT_FALSE(sent.headers.contains("authorization"));
}

// Opened in the browser, a relayed file runs with this node's origin, where the device's token lives: a
// picture with scripts in it must stay a picture even when the other node does not say so.
TEST(GatewayTest, RelayedFilesAreNeverSniffedAndPicturesWithScriptsAreSandboxed) {
    const struct {
        std::string type;
        bool sandboxed;
    } cases[] = {{"image/svg+xml", true}, {"image/png", false}, {"text/html; charset=utf-8", false}};
    for (const auto& example : cases) {
        SCOPED_TRACE(example.type);
        // The bytes are the same in all three cases, so what decides is the declared type and not
        // the content.
        Response picture = Response::text("<svg onload=\"steal()\"/>");
        picture.headers["Content-Type"] = example.type;
        OtherNode other(picture);
        RelayingNode node;
        node.openWindow(other.port());
        const auto answer = node.files("GET", "/api/files/content?path=%2Fx.svg&machine=m1",
                                       {{"Authorization", node.bearer()}});
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers.at("x-content-type-options"), "nosniff");
        const auto policy = answer.headers.find("content-security-policy");
        // A missing header counts as an empty policy, so one comparison covers both outcomes.
        EXPECT_EQ(policy == answer.headers.end() ? "" : policy->second, example.sandboxed ? "sandbox" : "");
    }
}

// The query value a%3Fb%2Fc%20d decodes to the id "a?b/c d". The hub lists no such machine, yet
// the request is still carried: an unknown id is left for the window to judge.
TEST(GatewayTest, MachineIdsThatLookLikePathsOrQueriesStayOneSegment) {
    OtherNode other;
    RelayingNode node;
    node.openWindow(other.port());
    node.files("GET", "/api/files/content?path=%2Fx&machine=a%3Fb%2Fc%20d",
               {{"Authorization", node.bearer()}});
    ASSERT_EQ(other.requests().size(), 1u);
    // The window decodes the escaped id back into one segment; unescaped, "?" would have cut the path.
    EXPECT_EQ(other.requests()[0].path, "/peer/a?b/c d/api/files/content");
    EXPECT_EQ(other.requests()[0].query, (HTTPServerRequest::Fields{{"path", "/x"}}));
}

// The status passes through unchanged in all cases. An empty body is replaced by a sentence with
// the machine's name; the hub knows "m1" as "작업실 PC", while "m9" is not listed and becomes "다른
// 기기". Text loses its trailing line feed, and a JSON error keeps both its type and its bytes.
TEST(GatewayTest, TheMachinesRefusalsAreToldInTheDevicesWords) {
    const struct {
        Response otherAnswer;
        std::string machine;
        int status;
        std::string contentType;
        std::string body;
    } cases[] = {
        {Response::text("", 404), "m1", 404, "text/plain; charset=utf-8",
         "작업실 PC에 닿지 못했어요 (HTTP 404)"},
        {Response::text("", 404), "m9", 404, "text/plain; charset=utf-8",
         "다른 기기에 닿지 못했어요 (HTTP 404)"},
        {Response::text("피어가 꺼져 있어요\n", 502), "m1", 502, "text/plain; charset=utf-8",
         "피어가 꺼져 있어요"},
        {Response::json({{"error", "x"}}, 500), "m1", 500, "application/json", R"({"error":"x"})"},
        {Response::json({{"error", "x"}}, 404), "m1", 404, "application/json", R"({"error":"x"})"},
        {Response::text("허용한 폴더 밖이에요", 403), "m1", 403, "text/plain; charset=utf-8",
         "허용한 폴더 밖이에요"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.body);
        OtherNode other(example.otherAnswer);
        RelayingNode node;
        node.openWindow(other.port());
        const auto answer = node.files("GET", "/api/files/content?path=%2Fx&machine=" + example.machine,
                                       {{"Authorization", node.bearer()}});
        EXPECT_EQ(answer.status, example.status);
        EXPECT_EQ(answer.headers.at("content-type"), example.contentType);
        EXPECT_EQ(answer.body, example.body);
    }
}

TEST(GatewayTest, FileRequestsThatCannotBeCarriedAreRefusedHere) {
    OtherNode other;
    // Port 0 lets the system pick a free port. The listening socket is a temporary that is gone at
    // the end of this statement, so connecting to the port afterwards is refused.
    const std::uint16_t closedPort = Socket::listen("127.0.0.1", 0, 1)->localPort();
    const struct {
        std::string name;
        // A function and not a value, because the secret and the token belong to a node that is
        // built later, inside the loop.
        std::function<HTTPClient::RequestHeaders(const RelayingNode&)> headers;
        std::string query;
        // Without a value no window is opened, which is how a node outside any device network
        // looks.
        std::optional<std::uint16_t> window;
        int status;
        std::string body;
    } cases[] = {
        {"relayed already",
         [](const auto& node) {
             // There is no token either, so the answer 400 instead of 401 shows that the mark is
             // looked at before the device is.
             return HTTPClient::RequestHeaders{{"X-Vantle-Mesh", node.mark.secret()}};
         },
         "", other.port(), 400, "기기 네트워크 요청은 다른 기기로 잇지 않아요"},
        {"no token", [](const auto&) { return HTTPClient::RequestHeaders{}; }, "", other.port(), 401,
         "짝지은 기기만 파일을 볼 수 있어요"},
        {"unknown bearer, good query token",
         [](const auto&) {
             // A bearer header decides alone: the valid token in the query does not rescue a wrong
             // one.
             return HTTPClient::RequestHeaders{{"Authorization", "Bearer nope"}};
         },
         "&token=good", other.port(), 401, "짝지은 기기만 파일을 볼 수 있어요"},
        {"basic credentials, good query token",
         [](const auto&) {
             // Basic credentials are no bearer token, so the query's token is consulted and the
             // request is carried.
             return HTTPClient::RequestHeaders{{"Authorization", "Basic eDp5"}};
         },
         "&token=good", other.port(), 200, "fine"},
        {"no device network",
         [](const auto& node) {
             return HTTPClient::RequestHeaders{{"Authorization", node.bearer()}};
         },
         "", std::nullopt, 502, "기기 네트워크에 들어가 있지 않아요"},
        {"window gone",
         [](const auto& node) {
             // The device is known and a window is set, so the failure comes from connecting; the
             // message names the machine, the address and the port.
             return HTTPClient::RequestHeaders{{"Authorization", node.bearer()}};
         },
         "", closedPort, 502,
         "작업실 PC에 닿지 못했어요: 127.0.0.1:" + std::to_string(closedPort) + "에 연결하지 못했어요"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        RelayingNode node;
        if (example.window)
            node.openWindow(*example.window);
        std::string query = example.query;
        // "good" stands for the token of the node just built. An empty query has no such word and
        // stays as it is.
        if (const std::size_t good = query.find("good"); good != std::string::npos)
            query.replace(good, 4, node.token);
        const auto answer =
            node.files("GET", "/api/files/content?machine=m1&path=%2Fx" + query, example.headers(node));
        EXPECT_EQ(answer.status, example.status);
        EXPECT_EQ(answer.body, example.body);
    }
}

// The whole course of a carried screen: the device proves itself to this node, the gateway opens
// its own connection to the machine and introduces itself there, and from then on messages pass
// both ways unchanged.
TEST(GatewayTest, ScreenRelayJoinsTheDeviceToTheMachineAsAMeshPeer) {
    OtherNode other;
    RelayingNode node;
    node.openWindow(other.port());

    const auto device = node.screen("m1");
    // The raw string ends with the quote that opens the token's value; the last piece closes the
    // value and the object.
    device->sendText(R"({"type":"auth","token":")" + node.token + "\"}");
    EXPECT_EQ(device->receive(), WebSocket::Message::text("welcome"));

    // The machine saw its own kind of device: one carrying the mark and an empty token.
    const auto first = other.firstMessage();
    ASSERT_TRUE(first && first->isText());
    EXPECT_EQ(nlohmann::json::parse(first->data), (nlohmann::json{{"type", "auth"}, {"token", ""}}));
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].headers.at("x-vantle-mesh"), node.mark.secret());

    // The length has to be given: three raw bytes, a space and the eight letters of "terminal"
    // make 12. Without it the string would end at the leading zero byte and be empty.
    const std::string frame = std::string("\0\x01\xff terminal", 12);
    device->sendBinary(frame);
    EXPECT_EQ(device->receive(), WebSocket::Message::binary(frame));
    // Once the device is joined, a ping is ordinary traffic that comes back as the machine's echo.
    // Sent as the first message it would be refused.
    device->sendText(R"({"type":"ping"})");
    EXPECT_EQ(device->receive(), WebSocket::Message::text(R"({"type":"ping"})"));

    // The device leaving ends the machine's side too.
    device->close();
    // The close has to cross the relay and be noticed on another thread, so the flag is polled.
    EXPECT_TRUE(eventually([&] { return other.deviceLeft(); }));
}

// "bye" makes the other node close without an echo, and the end of that connection has to reach
// the device.
TEST(GatewayTest, TheMachineLeavingEndsTheDevicesConnection) {
    OtherNode other;
    RelayingNode node;
    node.openWindow(other.port());
    const auto device = node.screen("m1");
    device->sendText(R"({"type":"auth","token":")" + node.token + "\"}");
    EXPECT_EQ(device->receive(), WebSocket::Message::text("welcome"));
    device->sendText("bye");
    EXPECT_EQ(device->receive(), std::nullopt);
}

// What is wrong with the device itself is told as Unauthorized, and what is wrong on the way to
// the machine as Unreachable. In both cases the socket is already open, so the reason travels as a
// message and the connection ends after it.
TEST(GatewayTest, ScreenRelayTellsTheDeviceWhyItWasNotCarried) {
    OtherNode other;
    const auto refusal = [](const std::string& reason) {
        return ServerMessage{ServerMessage::Unauthorized{reason}};
    };
    const auto unreachable = [](const std::string& reason) {
        return ServerMessage{ServerMessage::Unreachable{reason}};
    };
    // "refuser" is not among the hub's machines, which is why its reason speaks of "다른 기기".
    const struct {
        std::string name;
        std::string machine;
        std::optional<WebSocket::Message> first; // "good" stands for the paired device's token
        bool window;
        ServerMessage told;
    } cases[] = {
        {"ping first", "m1", WebSocket::Message::text(R"({"type":"ping"})"), true,
         refusal("먼저 짝지은 기기로 인증해 주세요")},
        {"binary first", "m1", WebSocket::Message::binary("0123456789abcdef"), true,
         refusal("먼저 짝지은 기기로 인증해 주세요")},
        {"not JSON", "m1", WebSocket::Message::text("auth"), true,
         refusal("먼저 짝지은 기기로 인증해 주세요")},
        {"unknown token", "m1", WebSocket::Message::text(R"({"type":"auth","token":"nope"})"), true,
         refusal("등록되지 않은 기기예요. 짝짓기 코드로 다시 등록해 주세요.")},
        {"no device network", "m1", WebSocket::Message::text(R"({"type":"auth","token":"good"})"), false,
         unreachable("기기 네트워크에 들어가 있지 않아요")},
        {"machine refuses", "refuser", WebSocket::Message::text(R"({"type":"auth","token":"good"})"), true,
         unreachable("다른 기기에 닿지 못했어요: denied")},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        RelayingNode node;
        if (example.window)
            node.openWindow(other.port());
        const auto device = node.screen(example.machine);
        // A copy, since the table is const and the node's real token still has to be put in.
        WebSocket::Message first = *example.first;
        if (const std::size_t good = first.data.find("good"); good != std::string::npos)
            first.data.replace(good, 4, node.token);
        device->send(first);
        EXPECT_EQ(decoded(device->receive()), example.told);
        EXPECT_EQ(device->receive(), std::nullopt);
    }
    // Still empty after all six cases: "refuser" did reach the other node, but was answered with
    // 403 before a socket was opened.
    EXPECT_FALSE(other.firstMessage().has_value());
}

// Anyone on the network can open the socket: until the device has proved itself it gets no more room
// than a direct device does, and too big a first message ends the connection without a word.
TEST(GatewayTest, AFirstMessageTooBigForAnUnprovenDeviceEndsTheConnection) {
    OtherNode other;
    RelayingNode node;
    node.openWindow(other.port());
    const auto device = node.screen("m1");
    // One byte over the limit, the smallest size that has to be turned away.
    device->sendBinary(std::string(Gateway::unauthenticatedMessageLimit + 1, 'x'));
    EXPECT_EQ(device->receive(), std::nullopt);
    // The machine is not contacted before the device has proved itself, so it saw no request at
    // all.
    EXPECT_TRUE(other.requests().empty());
}

// The mark is checked before the upgrade is accepted, so the refusal is a plain HTTP 400 and
// connecting throws. A bad token, in contrast, is told over an open socket. No window is needed,
// because the request does not get that far.
TEST(GatewayTest, AnUpgradeThatCameThroughTheMeshIsNotCarriedFurther) {
    RelayingNode node;
    try {
        node.screen("m1", {{"X-Vantle-Mesh", node.mark.secret()}});
        FAIL() << "the upgrade was accepted";
    } catch (const WebSocket::ConnectFailure& failure) {
        EXPECT_EQ(failure,
                  WebSocket::ConnectFailure::refused(400, "기기 네트워크 요청은 다른 기기로 잇지 않아요"));
    }
}

} // namespace
} // namespace vantle::GatewayTests
