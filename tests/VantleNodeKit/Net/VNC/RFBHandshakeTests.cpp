/*
 * Drives both halves of the node's VNC handshake over loopback sockets. Towards the server, a
 * scripted peer plays each protocol version and failure, and a test compares the outcome and the
 * exact bytes the node sent. Towards the viewer, a pair of WebSockets carries a greeting that asks
 * for no password, with the node's blocking call on a thread of its own while the test plays the
 * viewer. Every case opens fresh connections, so none depends on what an earlier one left behind.
 */
#include "Platform/Socket.h"
#include "ScriptedVNCServer.h"
#include "VantleNodeKit/Net/VNC/RFBHandshake.h"
#include "VantleNodeKit/Net/VNC/VNCAuth.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <future>
#include <gtest/gtest.h>
#include <ostream>

namespace vantle::RFBHandshakeTests {

// The text is asked for only when the kind is refused; an unsupported failure prints as a fixed
// word.
void PrintTo(const RFBHandshakeFailure& failure, std::ostream* out) {
    *out << (failure.kind() == RFBHandshakeFailure::Kind::refused ? "refused: " + failure.text()
                                                                  : "unsupported");
}

namespace {

using Failure = RFBHandshake::Failure;
using test::ScriptedVNCServer;
using End = ScriptedVNCServer::End;

const std::string password = "secret";
const std::string challenge = "0123456789abcdef";
// Computed with the node's own function, so these cases check when and where the answer is sent,
// not whether the cipher is right. The constants stand in this order because this one is built
// from the two above it.
const std::string answer = VNCAuth::response(challenge, password);
const std::string mismatch(RFBHandshake::passwordMismatch);

// Big-endian, as RFB sends its numbers: 5000 is 0x1388 and becomes 00 00 13 88. Each cast keeps
// the low eight bits of the shifted value.
std::string u32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// RFB puts the length before the text: "nope" becomes 00 00 00 04 and then its four bytes.
std::string reason(const std::string& text) {
    return u32(static_cast<std::uint32_t>(text.size())) + text;
}

// Built from a range, not from a C string, so zero bytes are kept: {0, 0, 0, 0} gives a string of
// length 4.
std::string bytes(std::initializer_list<std::uint8_t> values) {
    return std::string(values.begin(), values.end());
}

Failure refused(const std::string& text) {
    return Failure::refused(text);
}

ScriptedVNCServer::Step sends(std::string data) {
    return ScriptedVNCServer::sends(std::move(data));
}

ScriptedVNCServer::Step receives(std::size_t count) {
    return ScriptedVNCServer::receives(count);
}

// One conversation: what the server does step by step, how it behaves once the steps are done, and
// what must come of it on the node's side.
struct Case {
    const char* name;
    std::vector<ScriptedVNCServer::Step> script;
    End end;
    std::string sent;              // every byte the node must have sent
    std::optional<Failure> result; // nothing: authenticated
    // In seconds. Cases that wait for the limit on purpose set 0.2 to stay quick; the others
    // should finish long before 10.
    double timeout = 10;
};

// Turns the outcome into a value that can be compared: none for success, the failure otherwise.
// Any other exception type passes through to the test. The socket is closed on both of these
// paths, as the server may still be holding its end open.
std::optional<Failure> authenticate(std::uint16_t port, double timeout) {
    std::shared_ptr<Socket> socket = Socket::connect("127.0.0.1", port);
    try {
        RFBHandshake::authenticate(*socket, password, timeout);
        socket->close();
        return std::nullopt;
    } catch (const Failure& failure) {
        socket->close();
        return failure;
    }
}

// The node's end and a viewer's end of a WebSocket over loopback.
struct ViewerConnection {
    ViewerConnection() {
        // The backlog holds the connection until it is accepted, so one thread can connect first
        // and accept afterwards without blocking itself.
        std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 1);
        std::shared_ptr<Socket> viewerSide = Socket::connect("127.0.0.1", listener->localPort());
        node = std::make_shared<WebSocket>(listener->accept(), false, "", WebSocket::SendLimits{});
        viewer = std::make_shared<WebSocket>(viewerSide, true, "", WebSocket::SendLimits{});
    }
    ~ViewerConnection() {
        node->close();
        viewer->close();
    }

    // The binary messages the viewer receives until the node ends the connection.
    std::vector<std::string> messagesToViewer() {
        std::vector<std::string> messages;
        // Blocks until a message or the end arrives, so the node's end must be closed before this
        // is called, or the loop would not finish.
        while (std::optional<WebSocket::Message> message = viewer->receive()) {
            // A text message is reported as a failure but still collected, so the comparison
            // afterwards shows it as well.
            EXPECT_FALSE(message->isText());
            messages.push_back(message->data);
        }
        return messages;
    }

    std::shared_ptr<WebSocket> node;
    std::shared_ptr<WebSocket> viewer;
};

// The three messages a viewer gets: the version, a list of one security type (count 1, type 1 for
// none), and a four-byte result of zero for success.
const std::vector<std::string> greeting = {"RFB 003.008\n", bytes({1, 1}), bytes({0, 0, 0, 0})};

} // namespace

TEST(RFBHandshake, ReadsTheMinorVersionOfAVersionLine) {
    struct Line {
        std::string data;
        std::optional<int> minor;
    };
    // A version line is exactly 12 bytes: 11 and 13 are refused even when the rest is right. The
    // three places after the dot must all be digits, so "08" with a line feed as third character
    // fails, and "-08" is not read as a negative number.
    const Line lines[] = {
        {"RFB 003.008\n", 8},
        {"RFB 003.003\n", 3},
        {"RFB 003.889\n", 889},
        {"RFB 003.007x", 7}, // only the prefix and the digits are read
        {"RFB 004.001\n", std::nullopt},
        {"RFB 003.08\n\n", std::nullopt},
        {"RFB 003.-08\n", std::nullopt},
        {"RFB 003.008", std::nullopt},
        {"RFB 003.008\n\n", std::nullopt},
        {"SSH-2.0-Open", std::nullopt},
        {"RFB 003.00\xB8\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Line& line : lines) {
        EXPECT_EQ(RFBHandshake::minorVersion(line.data), line.minor) << line.data;
    }
}

// The security phase against servers of every version, byte by byte. The node answers the
// server's own version up to 3.8: a 3.7 server told "3.8" would follow 3.8 rules and send a
// security result that the node, keeping 3.7 rules, would leave in front of the viewer's
// server initialisation.
TEST(RFBHandshake, AuthenticatesToServersOfEachVersion) {
    // In each script receives(12) takes the node's version, receives(1) its chosen type and
    // receives(16) its answer to the challenge. A 3.3 server dictates the type as a four-byte
    // number, so no choice is sent; later ones send a count and a list: {3, 16, 1, 2} offers 16, 1
    // and 2, and the node picks 2 although 1 stands before it. A rejected password gives the same
    // message whatever reason the server adds, while other refusals quote the reason. A server
    // that ends in silence exposes a node that waits for bytes its version doesn't send: it would
    // run into the limit and fail.
    const Case cases[] = {
        {"3.3 none",
         {sends("RFB 003.003\n"), receives(12), sends(u32(1))},
         End::silence,
         "RFB 003.003\n",
         {}},
        {"3.3 vnc",
         {sends("RFB 003.003\n"), receives(12), sends(u32(2) + challenge), receives(16), sends(u32(0))},
         End::silence,
         "RFB 003.003\n" + answer,
         {}},
        {"3.3 vnc rejected",
         {sends("RFB 003.003\n"), receives(12), sends(u32(2) + challenge), receives(16), sends(u32(1))},
         End::silence,
         "RFB 003.003\n" + answer,
         refused(mismatch)},
        {"3.3 refused",
         {sends("RFB 003.003\n"), receives(12), sends(u32(0) + reason("Too many security failures"))},
         End::silence,
         "RFB 003.003\n",
         refused("VNC 서버가 거절했어요: Too many security failures")},
        {"3.3 unknown type",
         {sends("RFB 003.003\n"), receives(12), sends(u32(16))},
         End::silence,
         "RFB 003.003\n",
         Failure::unsupported()},
        {"3.5 spoken as 3.3",
         {sends("RFB 003.005\n"), receives(12), sends(u32(1))},
         End::silence,
         "RFB 003.003\n",
         {}},
        {"3.7 none has no security result",
         {sends("RFB 003.007\n"), receives(12), sends(bytes({1, 1})), receives(1)},
         End::silence,
         "RFB 003.007\n" + bytes({1}),
         {}},
        {"3.7 vnc rejected without a reason",
         {sends("RFB 003.007\n"), receives(12), sends(bytes({1, 2})), receives(1), sends(challenge),
          receives(16), sends(u32(1))},
         End::silence,
         "RFB 003.007\n" + bytes({2}) + answer,
         refused(mismatch)},
        {"3.8 vnc chosen wherever it stands",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({3, 16, 1, 2})), receives(1), sends(challenge),
          receives(16), sends(u32(0))},
         End::silence,
         "RFB 003.008\n" + bytes({2}) + answer,
         {}},
        {"3.8 vnc rejected with a reason",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({1, 2})), receives(1), sends(challenge),
          receives(16), sends(u32(1) + reason("Authentication failure"))},
         End::silence,
         "RFB 003.008\n" + bytes({2}) + answer,
         refused(mismatch)},
        {"3.8 vnc rejected, reason cut off",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({1, 2})), receives(1), sends(challenge),
          receives(16), sends(u32(1) + u32(40) + "Auth")},
         End::close,
         "RFB 003.008\n" + bytes({2}) + answer,
         refused(mismatch)},
        {"3.8 none",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({2, 19, 1})), receives(1), sends(u32(0))},
         End::silence,
         "RFB 003.008\n" + bytes({1}),
         {}},
        {"3.8 none rejected",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({1, 1})), receives(1),
          sends(u32(1) + reason("nope"))},
         End::silence,
         "RFB 003.008\n" + bytes({1}),
         refused("VNC 서버가 거절했어요: nope")},
        {"3.889 spoken as 3.8",
         {sends("RFB 003.889\n"), receives(12), sends(bytes({1, 1})), receives(1), sends(u32(0))},
         End::silence,
         "RFB 003.008\n" + bytes({1}),
         {}},
        {"3.8 no types, with a reason",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({0}) + reason("Too many security failures"))},
         End::silence,
         "RFB 003.008\n",
         refused("VNC 서버가 거절했어요: Too many security failures")},
        // A reason longer than 4,095 bytes is not read: the node must not wait for it.
        {"3.8 no types, reason too long",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({0}) + u32(5000))},
         End::silence,
         "RFB 003.008\n",
         refused("VNC 서버가 거절했어요: 이유 없음")},
        {"3.8 no types, empty reason",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({0}) + u32(0))},
         End::silence,
         "RFB 003.008\n",
         refused("VNC 서버가 거절했어요: 이유 없음")},
        {"3.8 reason not UTF-8",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({0}) + reason("bad \xFF byte"))},
         End::silence,
         "RFB 003.008\n",
         refused("VNC 서버가 거절했어요: bad \xEF\xBF\xBD byte")},
        {"3.8 only other types",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({2, 16, 19}))},
         End::silence,
         "RFB 003.008\n",
         Failure::unsupported()},
        {"not a VNC server",
         {sends("SSH-2.0-OpenSSH_9.2\r\n")},
         End::silence,
         "",
         refused("VNC 서버가 아닌 것이 포트에서 답했어요")},
        {"another major version",
         {sends("RFB 004.001\n")},
         End::silence,
         "",
         refused("VNC 서버가 아닌 것이 포트에서 답했어요")},
        {"closed inside the version",
         {sends("RFB 003")},
         End::close,
         "",
         refused("VNC 서버와 인사하지 못했어요")},
        {"closed after the version",
         {sends("RFB 003.008\n"), receives(12)},
         End::close,
         "RFB 003.008\n",
         refused("VNC 서버와 인사하지 못했어요")},
        {"silent past the limit", {}, End::silence, "", refused("VNC 서버와 인사하지 못했어요"), 0.2},
        {"silent inside the challenge",
         {sends("RFB 003.008\n"), receives(12), sends(bytes({1, 2})), receives(1), sends("01234567")},
         End::silence,
         "RFB 003.008\n" + bytes({2}),
         refused("VNC 서버와 인사하지 못했어요"),
         0.2},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Made anew for each case, as a script is played against one connection.
        ScriptedVNCServer server(each.script, each.end);
        EXPECT_EQ(authenticate(server.port(), each.timeout), each.result);
        // Asked for after the handshake has ended, and compared whole: one byte too many, such as
        // a choice sent to a 3.3 server, fails the case just as a missing one does.
        EXPECT_EQ(server.received(), each.sent);
    }
}

// A viewer such as noVNC speaks 3.8 and takes security type none; it may send its version,
// its choice and its client initialisation in one message, and what follows the 13 bytes of
// the handshake is handed back for the server.
TEST(RFBHandshake, GreetsTheViewerWithoutAuthentication) {
    struct Viewer {
        const char* name;
        std::vector<WebSocket::Message> sends;
        std::optional<std::string> rest;
    };
    using Message = WebSocket::Message;
    // The handshake takes 12 bytes of version and 1 of choice, wherever the messages are cut. The
    // first viewer sends 14 bytes, so one is left over; the last sends 7 after its version, of
    // which the first is the choice and six remain. A text message in between is skipped. With
    // nothing left over the result is an empty string, which is not the same as none.
    const Viewer viewers[] = {
        {"all in one message", {Message::binary("RFB 003.008\n" + bytes({1, 1}))}, bytes({1})},
        {"in pieces, with text between",
         {Message::binary("RFB 00"), Message::text("hello"), Message::binary("3.008\n"),
          Message::binary(bytes({1}))},
         ""},
        {"the choice with more of the viewer's messages behind it",
         {Message::binary("RFB 003.008\n"), Message::binary(bytes({1, 0, 2, 0, 0, 0, 1}))},
         bytes({0, 2, 0, 0, 0, 1})},
    };
    for (const Viewer& each : viewers) {
        SCOPED_TRACE(each.name);
        ViewerConnection connection;
        // Greeting blocks while it reads, so it runs beside the test, which sends the viewer's
        // part. The future is declared after the connection the lambda refers to; its destructor
        // waits for the thread, so the connection outlives the call.
        std::future<std::optional<std::string>> rest =
            std::async(std::launch::async, [&] { return RFBHandshake::greet(*connection.node); });
        for (const Message& message : each.sends) {
            connection.viewer->send(message);
        }
        // Waits for the greeting to finish, so that closing the node's end next can't cut it
        // short.
        EXPECT_EQ(rest.get(), each.rest);
        connection.node->close();
        // The viewer is sent the same three messages however it divides its own.
        EXPECT_EQ(connection.messagesToViewer(), greeting);
    }
}

TEST(RFBHandshake, GreetingEndsWhenTheViewerGoesAway) {
    // The viewer leaves at three points: before sending anything, after a whole version when its
    // choice is due, and 9 bytes into the 12 of the version.
    for (std::string sentFirst : {std::string(), std::string("RFB 003.008\n"), std::string("RFB 003.0")}) {
        SCOPED_TRACE(sentFirst);
        ViewerConnection connection;
        std::future<std::optional<std::string>> rest =
            std::async(std::launch::async, [&] { return RFBHandshake::greet(*connection.node); });
        if (!sentFirst.empty()) {
            connection.viewer->sendBinary(sentFirst);
        }
        connection.viewer->close();
        // None tells a viewer that left from one that finished with nothing to hand on. Waiting
        // here also shows that the greeting returns when the connection ends and doesn't keep
        // waiting for more bytes.
        EXPECT_EQ(rest.get(), std::nullopt);
    }
}

} // namespace vantle::RFBHandshakeTests
