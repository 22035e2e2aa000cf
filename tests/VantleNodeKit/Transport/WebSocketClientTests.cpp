/*
 * Tests the WebSocket client from connecting to the end of the connection, against two kinds of
 * peer. A Python server run as its own process covers whole conversations: text, binary,
 * fragments, pings, the message limit and closing. ScriptedPeer covers what needs exact bytes,
 * such as a refusal, a wrong or broken-off handshake, or frames sent together with the handshake.
 */
#include "PeerProcess.h"
#include "ScriptedPeer.h"
#include "Support/TestsPath.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <gtest/gtest.h>
#include <set>

namespace vantle::WebSocketClientTests {
namespace {

const std::string fixtures = test::testsPath("fixtures/transport/");

using Message = WebSocket::Message;

// Turns the exception of a failed connect into a value that tests can compare. A connect that
// succeeds is recorded as a test failure, and the value returned after it only satisfies the
// return type.
WebSocket::ConnectFailure connectFailure(std::uint16_t port) {
    try {
        WebSocket::connect("127.0.0.1", port, "/ws", {}, 5);
    } catch (const WebSocket::ConnectFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "connected";
    return WebSocket::ConnectFailure::unreachable("");
}

std::string switching(const std::string& accept) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

} // namespace

TEST(WebSocketClient, TalksWithAStrictServer) {
    PeerProcess server({"/usr/bin/python3", fixtures + "ws_server.py"});
    // The server's first line of output is the port it listens on; its later lines, read at the
    // end of the test, tell how each connection ended.
    std::optional<std::string> port = server.readLine(10);
    ASSERT_TRUE(port);
    auto socket = WebSocket::connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(*port)), "/path?x=1",
                                     {{"X-Extra", "1"}}, 5);
    socket->sendText("héllo");
    EXPECT_EQ(socket->receive(), Message::text("héllo"));
    // The length is given because the bytes begin with a zero, where a plain C string would end
    // and leave the message empty.
    socket->sendBinary(std::string("\0\1\2", 3));
    EXPECT_EQ(socket->receive(), Message::binary(std::string("\0\1\2", 3)));
    socket->sendText("fragment-me");
    EXPECT_EQ(socket->receive(), Message::text("abc"));
    socket->sendText("ping-me");
    EXPECT_EQ(socket->receive(), Message::text("ponged"));
    // Lowered only now, so the exchanges above run under the earlier limit and just the answer to
    // "big" meets this one.
    socket->limitMessages(100000);
    socket->sendText("big");
    EXPECT_EQ(socket->receive(), std::nullopt);
    EXPECT_TRUE(socket->isClosed());
    socket->sendText("after close"); // dropped without a fault

    auto second = WebSocket::connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(*port)), "/", {}, 5);
    second->sendText("close-me");
    EXPECT_EQ(second->receive(), std::nullopt);
    // The first connection ended without a closing handshake; our answer to the server's
    // close frame carried its code back.
    std::set<std::string> ends{server.readLine(10).value_or(""), server.readLine(10).value_or("")};
    // Compared as a set, so the order in which the server reports the two ends does not matter.
    EXPECT_EQ(ends, (std::set<std::string>{"closed 1006", "closed 4000"}));
}

TEST(WebSocketClient, ReportsRefusalsAndBadHandshakes) {
    {
        ScriptedPeer peer([](const std::string&) {
            return "HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\n\r\ndenied\n";
        });
        // The body is 7 bytes with its newline, while the failure is expected to carry the 6 of
        // "denied" alone.
        EXPECT_EQ(connectFailure(peer.port()), WebSocket::ConnectFailure::refused(403, "denied"));
        std::string head = peer.requestHead();
        EXPECT_TRUE(head.starts_with("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"))
            << head;
        EXPECT_EQ(ScriptedPeer::headerValue(head, "Sec-WebSocket-Version"), "13");
        // A key is 16 bytes in Base64, which makes 24 characters with the padding.
        EXPECT_EQ(ScriptedPeer::headerValue(head, "Sec-WebSocket-Key").size(), 24u);
        EXPECT_EQ(ScriptedPeer::headerValue(head, "Content-Length"), "");
        EXPECT_EQ(ScriptedPeer::headerValue(head, "Connection"), "Upgrade");
    }
    {
        // The accept value is fixed rather than derived from the key in the request, so the client
        // has to reject the 101.
        ScriptedPeer peer([](const std::string&) { return switching("d3Jvbmc="); });
        EXPECT_EQ(connectFailure(peer.port()), WebSocket::ConnectFailure::unreachable("WebSocket 인사가 맞지 않아요"));
    }
    {
        ScriptedPeer peer([](const std::string&) { return std::string("HTTP/1.1 101 Switching"); }); // then ends
        EXPECT_EQ(connectFailure(peer.port()), WebSocket::ConnectFailure::unreachable("답 도중 연결이 끊겼어요"));
    }
    // Takes a port the system just handed out, then lets the listener go at the end of the block,
    // so the connect finds nobody listening there.
    std::uint16_t closedPort;
    {
        auto listener = Socket::listen("127.0.0.1", 0, 1);
        closedPort = listener->localPort();
    }
    EXPECT_EQ(connectFailure(closedPort), WebSocket::ConnectFailure::unreachable(
                                              "127.0.0.1:" + std::to_string(closedPort) + "에 연결하지 못했어요"));
}

TEST(WebSocketClient, KeepsFramesThatCameWithTheHandshake) {
    ScriptedPeer peer([](const std::string& head) {
        std::string accept = WebSocketCodec::acceptKey(ScriptedPeer::headerValue(head, "Sec-WebSocket-Key"));
        // Handshake and both frames go out in one write, so the client may read frame bytes along
        // with the head and must not drop them.
        return switching(accept) + WebSocketCodec::encode(WebSocketCodec::Opcode::text, "early") +
               WebSocketCodec::encode(WebSocketCodec::Opcode::binary, "bird");
    });
    auto socket = WebSocket::connect("127.0.0.1", peer.port(), "/", {}, 5);
    EXPECT_EQ(socket->receive(), Message::text("early"));
    EXPECT_EQ(socket->receive(), Message::binary("bird"));
    // The peer closes right after its write without sending a close frame, and receive() reports
    // that end as no message.
    EXPECT_EQ(socket->receive(), std::nullopt);
}

} // namespace vantle::WebSocketClientTests
