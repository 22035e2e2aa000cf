// The route an owner names when it admits a request comes back with that request, whichever way the
// request goes through the server, and the owner is asked to admit each request once: the owner works
// out where a request goes once.
#include "Holding.h"
#include "posix/LoopbackPeer.h"
#include "Support/Eventually.h"
#include "TestServer.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vantle::HTTPServerRouteTests {
namespace {

using namespace std::chrono_literals;

// Names a request's route after the number that ends its path ("/served/4" is route 4) and answers
// with the route it is handed back. "/at-once/…" is answered at once, "/proven/…" reads its body on
// its thread, "/ws/…" is a WebSocket that proves itself with its first message, "/hold/…" waits until
// released; the rest are strangers whose small bodies the server awaits before serving them.
struct RouteOwner : HTTPServerOwner {
    RequestAdmission admit(const HTTPServerRequest& head, const std::optional<std::string>&) override {
        ++admitted;
        RequestAdmission admission = RequestAdmission::body(1024);
        if (head.path.starts_with("/proven/"))
            admission = RequestAdmission::proven(1024, "owner");
        if (head.path.starts_with("/ws/"))
            admission = RequestAdmission::webSocket(1024, {1024, 30s});
        admission.route = std::stoi(head.path.substr(head.path.rfind('/') + 1));
        return admission;
    }
    std::optional<HTTPServerResponse> answerAtOnce(const HTTPServerRequest& request, int route) override {
        if (request.path.starts_with("/at-once/"))
            return HTTPServerResponse::text("at once:" + std::to_string(route));
        return std::nullopt;
    }
    void serve(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
               int route) override {
        if (request.path.starts_with("/hold/"))
            released.wait();
        if (!request.path.starts_with("/ws/")) {
            connection->respond(HTTPServerResponse::text("served:" + std::to_string(route) + ":" + request.body));
            return;
        }
        const std::shared_ptr<WebSocket> socket = WebSocket::accept(connection, request);
        if (!socket)
            return;
        if (socket->receive())
            socket->sendText("served:" + std::to_string(route));
        socket->close();
    }

    std::atomic<int> admitted{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

} // namespace

TEST(HTTPServerRoute, EveryRequestIsAdmittedOnceAndServedWithItsRoute) {
    struct Case {
        const char* name;
        std::string request;
        std::string answer; // how the reply ends
    };
    const std::string upgrade = "GET /ws/8 HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    const std::vector<Case> cases = {
        {"answered at once", "GET /at-once/3 HTTP/1.1\r\n\r\n", "\r\n\r\nat once:3"},
        {"served without a body", "GET /served/4 HTTP/1.1\r\n\r\n", "\r\n\r\nserved:4:"},
        {"a stranger's body awaited first", "POST /served/5 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         "\r\n\r\nserved:5:abc"},
        {"a body read on its thread", "POST /proven/6 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         "\r\n\r\nserved:6:abc"},
        {"a first message awaited first",
         upgrade + WebSocketCodec::encode(WebSocketCodec::Opcode::text, "auth", true, WebSocketCodec::Mask{1, 2, 3, 4}),
         WebSocketCodec::encode(WebSocketCodec::Opcode::text, "served:8")},
    };
    const auto owner = std::make_shared<RouteOwner>();
    TestServer server(owner, {.maxConnections = 1});
    for (const Case& c : cases) {
        LoopbackPeer peer("127.0.0.7", server.port);
        peer.send(c.request);
        const std::string reply = peer.receive(hangBound);
        EXPECT_TRUE(reply.ends_with(c.answer)) << c.name << ": " << reply;
    }

    // One waiting for the only place, held among the heads until it frees.
    ASSERT_TRUE(test::eventually(
        [&] { return server.server.openConnections() == 0 && server.server.pendingConnections() == 0; }));
    LoopbackPeer holder("127.0.0.7", server.port);
    holder.send("GET /hold/9 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return server.server.openConnections() == 1; }));
    LoopbackPeer newcomer("127.0.0.8", server.port);
    newcomer.send("GET /served/10 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return server.server.pendingConnections() == 1; }));
    owner->release.set_value();
    EXPECT_TRUE(answeredWith(holder.receive(hangBound), "served:9:"));
    EXPECT_TRUE(answeredWith(newcomer.receive(hangBound), "served:10:"));

    EXPECT_EQ(owner->admitted, static_cast<int>(cases.size()) + 2);
}

} // namespace vantle::HTTPServerRouteTests
