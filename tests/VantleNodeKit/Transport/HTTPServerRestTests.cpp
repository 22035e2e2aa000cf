// What a stranger sends after its head, a small body or a WebSocket's first message, is awaited by
// the accepting thread that read the head: a crowd that sends it slowly holds descriptors and bytes, no thread and no place;
// a rest that arrives whole is served however it comes, one that comes late or overflows is closed.
#include "Holding.h"
#include "posix/LoopbackPeer.h"
#include "Support/Eventually.h"
#include "TestServer.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vantle::HTTPServerRestTests {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t smallBody = 64 * 1024;
const std::string upgradeFields = "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
const std::string upgradeHead = upgradeFields + "\r\n";

// An upgrade whose head frames a body with `framing`.
std::string upgradeWithBody(std::string_view framing) {
    return upgradeFields + std::string(framing) + "\r\n\r\n";
}

// Every route is a stranger's; /ws proves itself with its first message, as the node's devices do.
TestOwner::Admit strangers(std::chrono::milliseconds firstMessageDeadline = 30s) {
    return [firstMessageDeadline](const HTTPServer::Request& head, const std::optional<std::string>&) {
        if (head.path == "/ws")
            return RequestAdmission::webSocket(smallBody, {smallBody, firstMessageDeadline});
        return RequestAdmission::body(smallBody);
    };
}

// Echoes a body as "path:body", and a WebSocket's first message as "first:message".
void echo(const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
    if (request.path != "/ws") {
        connection->respond(HTTPServer::Response::text(request.path + ":" + request.body));
        return;
    }
    const std::shared_ptr<WebSocket> socket = WebSocket::accept(connection, request);
    if (!socket)
        return;
    if (auto first = socket->receive())
        socket->sendText("first:" + first->data);
    socket->close();
}

std::string maskedFrame(WebSocketCodec::Opcode opcode, std::string_view payload, bool fin = true) {
    return WebSocketCodec::encode(opcode, payload, fin, WebSocketCodec::Mask{1, 2, 3, 4});
}

} // namespace

// A crowd of four addresses holding half-sent bodies and unauthenticated WebSockets costs the
// server no thread and no place: all of them wait among the pending connections, while a phone's
// request, a whole body and a WebSocket that authenticates are served beside them.
TEST(HTTPServerRest, ACrowdSendingSlowlyHoldsNoThreadAndKeepsNobodyOut) {
    TestServer server(echo, {.maxConnections = 8}, strangers());
    std::vector<std::unique_ptr<LoopbackPeer>> crowd;
    for (int address = 1; address <= 4; ++address) {
        for (int i = 0; i < 10; ++i) {
            auto body = std::make_unique<LoopbackPeer>("127.0.1." + std::to_string(address), server.port);
            body->send("POST /pair HTTP/1.1\r\nContent-Length: 65000\r\n\r\nx");
            crowd.push_back(std::move(body));
            auto socket = std::make_unique<LoopbackPeer>("127.0.1." + std::to_string(address), server.port);
            socket->send(upgradeHead);
            crowd.push_back(std::move(socket));
        }
    }
    ASSERT_TRUE(test::eventually([&] { return server.server.pendingConnections() == crowd.size(); }));
    EXPECT_EQ(server.server.openConnections(), 0u);

    EXPECT_TRUE(answeredWith(roundTrip(server.port, "GET /info HTTP/1.1\r\n\r\n", hangBound), "/info:"));
    EXPECT_TRUE(answeredWith(
        roundTrip(server.port, "POST /pair HTTP/1.1\r\nContent-Length: 4\r\n\r\ncode", hangBound), "/pair:code"));
    const auto device = WebSocket::connect("127.0.0.1", server.port, "/ws", {}, hangBound);
    device->sendText("auth");
    const auto answer = device->receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, "first:auth");
    for (auto& peer : crowd) {
        peer->receive(0);
        EXPECT_FALSE(peer->closed());
    }
    EXPECT_TRUE(test::eventually([&] {
        return server.server.pendingConnections() == crowd.size() && server.server.openConnections() == 0;
    }));
}

// However the rest arrives, whole with the head or in pieces, sized or chunked, a WebSocket's
// message in fragments behind a ping, the request is served with all of it.
TEST(HTTPServerRest, ARestThatArrivesWholeIsServed) {
    struct Case {
        std::string name;
        std::vector<std::string> pieces;
        std::string expected;
    };
    const std::string pong = WebSocketCodec::encode(WebSocketCodec::Opcode::pong, "p");
    const std::string echoed = WebSocketCodec::encode(WebSocketCodec::Opcode::text, "first:abc");
    const std::vector<Case> cases = {
        {"with its head", {"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"}, "/a:abc"},
        {"in pieces", {"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "a", "bc"}, "/a:abc"},
        {"the largest small body", {"POST /a HTTP/1.1\r\nContent-Length: 65536\r\n\r\n", std::string(65536, 'z')},
         "/a:" + std::string(65536, 'z')},
        {"chunked",
         {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab", "\r\n1\r\nc\r\n", "0\r\n\r\n"},
         "/a:abc"},
        {"a first message in fragments",
         {upgradeHead, maskedFrame(WebSocketCodec::Opcode::ping, "p"),
          maskedFrame(WebSocketCodec::Opcode::text, "a", false),
          maskedFrame(WebSocketCodec::Opcode::continuation, "bc")},
         pong + echoed},
        // The WebSocket begins after the body its handshake carried, which it passes by.
        {"a first message after the handshake's body",
         {upgradeWithBody("Content-Length: 1") + "z", maskedFrame(WebSocketCodec::Opcode::text, "abc")},
         echoed},
        {"a first message after the handshake's body, in pieces",
         {upgradeWithBody("Content-Length: 3"), "zz", "z" + maskedFrame(WebSocketCodec::Opcode::text, "abc")},
         echoed},
        {"a first message after the handshake's chunked body",
         {upgradeWithBody("Transfer-Encoding: chunked"), "1\r\nz\r\n0\r\n",
          "\r\n" + maskedFrame(WebSocketCodec::Opcode::text, "abc")},
         echoed},
    };
    TestServer server(echo, {}, strangers());
    for (const Case& c : cases) {
        LoopbackPeer peer("127.0.0.7", server.port);
        for (std::size_t i = 0; i + 1 < c.pieces.size(); ++i) {
            peer.send(c.pieces[i]);
            // Waiting for the rest without a thread.
            ASSERT_TRUE(test::eventually([&] {
                return server.server.pendingConnections() == 1 && server.server.openConnections() == 0;
            })) << c.name;
        }
        peer.send(c.pieces.back());
        EXPECT_TRUE(peer.receive(hangBound).ends_with(c.expected)) << c.name;
    }
}

// A rest that does not arrive in time is closed unserved, a body by the server's body deadline and
// a first message by its admission's; so is a peer that sends far more than the rest may hold before it
// is whole.
TEST(HTTPServerRest, ALateOrOverflowingRestIsClosedUnserved) {
    struct Case {
        std::string name;
        HTTPServer::Limits limits;
        std::chrono::milliseconds firstMessageDeadline;
        std::string sent;
    };
    std::string pings;
    while (pings.size() <= 3 * smallBody)
        pings += maskedFrame(WebSocketCodec::Opcode::ping, std::string(100, 'p'));
    const std::vector<Case> cases = {
        {"a slow body", {.bodyDeadline = 50ms}, 30s, "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
        {"a slow chunked body", {.bodyDeadline = 50ms}, 30s,
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"},
        {"a slow first message", {}, 50ms, upgradeHead + maskedFrame(WebSocketCodec::Opcode::text, "abc").substr(0, 4)},
        {"pings instead of a first message", {}, 30s, upgradeHead + pings},
        {"pings instead of a first message after the handshake's body", {}, 30s,
         upgradeWithBody("Content-Length: 1") + "z" + pings},
        {"a handshake's body whose framing breaks", {}, 30s,
         upgradeWithBody("Transfer-Encoding: chunked") + "zz\r\n"},
    };
    for (const Case& c : cases) {
        std::atomic<bool> served{false};
        TestServer server(
            [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
                served = true;
                echo(connection, request);
            },
            c.limits, strangers(c.firstMessageDeadline));
        LoopbackPeer peer("127.0.0.7", server.port);
        peer.send(c.sent);
        const std::string reply = peer.receive(hangBound);
        EXPECT_TRUE(peer.closed()) << c.name;
        EXPECT_EQ(reply.find("HTTP/1.1 200"), std::string::npos) << c.name;
        EXPECT_FALSE(served) << c.name;
        EXPECT_TRUE(test::eventually([&] { return server.server.pendingConnections() == 0; })) << c.name;
    }
}

namespace {

// A server whose WebSockets prove the name after "auth:" with their first message. It answers each message
// with "got:" and the message; "prove:" and a name proves that name later, and "bye" ends the service.
// It counts what it serves.
struct ProvingServer {
    struct Owner : TestOwner {
        using TestOwner::TestOwner;
        std::optional<MessageProof> proofIn(const HTTPServerRequest&, const WebSocketMessage& first,
                                            int) override {
            if (!first.data.starts_with("auth:"))
                return std::nullopt;
            return MessageProof{first.data.substr(5), "too many"};
        }
    };

    explicit ProvingServer(HTTPServer::Limits limits)
        : server(std::make_shared<Owner>(
                     [this](const std::shared_ptr<HTTPConnection>& connection,
                            const HTTPServer::Request& request) { serve(connection, request); },
                     strangers()),
                 limits) {}

    void serve(const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
        ++served;
        const std::shared_ptr<WebSocket> socket = WebSocket::accept(connection, request);
        while (auto message = socket ? socket->receive() : std::nullopt) {
            if (message->data == "bye")
                break;
            if (message->data.starts_with("prove:"))
                connection->prove(message->data.substr(6));
            socket->sendText("got:" + message->data);
        }
    }

    // A device that sent `first`, and what it was answered.
    std::pair<std::shared_ptr<WebSocket>, std::string> connects(const std::string& first) const {
        auto device = WebSocket::connect("127.0.0.1", server.port, "/ws", {}, hangBound);
        device->sendText(first);
        const auto answer = device->receive();
        return {device, answer ? answer->data : "(closed)"};
    }

    std::atomic<int> served{0};
    TestServer server;
};

const std::string tooMany = WebSocketCodec::encode(WebSocketCodec::Opcode::text, "too many");

} // namespace

// A first message that proves a credential holding its share of places is answered with why and closed by
// the accepting thread that awaited it: it is never served, so nothing it sent after it is done, while a
// message proving another credential, or none, is served as before.
TEST(HTTPServerRest, AFirstMessageOverItsSharesPlacesIsLetGoUnserved) {
    ProvingServer proving({.placesPerProof = 2});
    const auto first = proving.connects("auth:a");
    const auto second = proving.connects("auth:a");
    EXPECT_EQ(first.second, "got:auth:a");
    EXPECT_EQ(second.second, "got:auth:a");

    // Its auth and another message in one write.
    LoopbackPeer late("127.0.0.7", proving.server.port);
    late.send(upgradeHead + maskedFrame(WebSocketCodec::Opcode::text, "auth:a") +
              maskedFrame(WebSocketCodec::Opcode::text, "rename"));
    const std::string reply = late.receive(hangBound);
    EXPECT_TRUE(late.closed());
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 101")) << reply;
    EXPECT_TRUE(reply.ends_with(tooMany)) << reply;
    EXPECT_EQ(proving.served, 2);

    EXPECT_EQ(proving.connects("auth:b").second, "got:auth:b");
    EXPECT_EQ(proving.connects("hello").second, "got:hello");
    EXPECT_EQ(proving.served, 4);
}

// One that waits for a place, every place being kept, is let go the same way when it finds its credential's
// share filled meanwhile, rather than wait on until its deadline and leave unanswered.
TEST(HTTPServerRest, AFirstMessageWhoseShareFillsWhileItWaitsIsLetGoUnserved) {
    ProvingServer proving({.maxConnections = 3, .placesPerProof = 2});
    const auto proven = proving.connects("auth:a");
    const auto unproven = proving.connects("hello");
    const auto other = proving.connects("auth:b");
    ASSERT_EQ(proving.served, 3);

    LoopbackPeer late("127.0.0.7", proving.server.port);
    late.send(upgradeHead + maskedFrame(WebSocketCodec::Opcode::text, "auth:a"));
    ASSERT_TRUE(test::eventually([&] { return proving.server.server.connectionsAwaitingAPlace() == 1; }));
    unproven.first->sendText("prove:a");
    const auto proved = unproven.first->receive();
    ASSERT_TRUE(proved);
    ASSERT_EQ(proved->data, "got:prove:a");
    other.first->sendText("bye");

    const std::string reply = late.receive(hangBound);
    EXPECT_TRUE(late.closed());
    EXPECT_TRUE(reply.ends_with(tooMany)) << reply;
    EXPECT_EQ(proving.served, 3);
}

} // namespace vantle::HTTPServerRestTests
