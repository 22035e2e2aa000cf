#include "posix/LoopbackPeer.h"
#include "Support/Eventually.h"
#include "TestServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <vector>

namespace vantle::HTTPServerAtOnceTests {
namespace {

using namespace std::chrono_literals;

// Long enough only to end a test that hangs; nothing waits this long when the server works.
constexpr double hangBound = 20;

bool answeredWith(const std::string& reply, const std::string& body) {
    return reply.ends_with("\r\n\r\n" + body);
}

// Has the kernel hand the server listening on `port` only connections whose first bytes have come. On a
// busy machine a connection may otherwise be accepted before its head arrives, and then waits for the
// thread that accepted it to read it, however many threads accept.
void acceptOnlyWithData(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t addressSize = sizeof address;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && listening) {
            const int seconds = static_cast<int>(hangBound);
            ASSERT_EQ(::setsockopt(descriptor, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds), 0);
            return;
        }
    }
    FAIL() << "no listener on port " << port;
}

// A server whose answers at hand say so, for "/ready", "/large" and "/sized/N" (N bytes), and whose
// handler holds "/hold" until released; the rest its handler answers. "/secret" is refused at admission.
struct AtOnceServer {
    explicit AtOnceServer(HTTPServer::Limits limits = {})
        : large(8 << 20, 'L'), // more than the system buffers for a peer that does not read
          server(
              [this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
                  if (request.path == "/hold")
                      released.wait();
                  connection->respond(
                      HTTPServer::Response::text("handler:" + request.path + ":" + request.body));
              },
              limits,
              [](const HTTPServer::Request& head, const std::optional<std::string>&) {
                  return head.path == "/secret"
                             ? RequestAdmission::refused(HTTPServer::Response::text("no", 401))
                             : RequestAdmission{};
              },
              [this](const HTTPServer::Request& request) -> std::optional<HTTPServer::Response> {
                  if (request.path == "/ready")
                      return HTTPServer::Response::text("at once:" + request.path);
                  if (request.path == "/large")
                      return HTTPServer::Response::text(large);
                  if (request.path.starts_with("/sized/"))
                      return HTTPServer::Response::text(std::string(std::stoul(request.path.substr(7)), 's'));
                  return std::nullopt;
              }) {}

    std::string get(const std::string& from, const std::string& path) {
        LoopbackPeer peer(from, server.port);
        peer.send("GET " + path + " HTTP/1.1\r\n\r\n");
        return peer.receive(hangBound);
    }

    // Declared before the server, so that they outlive its connection threads.
    const std::string large;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TestServer server;
};

} // namespace

// A request without a body whose answer is at hand gets it from the accepting thread, however its
// head arrived and whatever the peer sent after it; admission is asked first, and every other
// request still goes to the handler.
TEST(HTTPServerAtOnce, AnswersBodilessRequestsAtHandAndLeavesTheRestToTheHandler) {
    AtOnceServer ready;
    struct Case {
        const char* name;
        std::string first;
        std::string rest; // sent once the server waits for the rest of the head
        std::string status;
        std::string body;
    };
    const Case cases[] = {
        {"whole", "GET /ready HTTP/1.1\r\n\r\n", "", "200", "at once:/ready"},
        {"head split across packets", "GET /rea", "dy HTTP/1.1\r\nHost: x\r\n\r\n", "200", "at once:/ready"},
        {"more sent after the request", "GET /ready HTTP/1.1\r\n\r\nGET /ready HTTP/1.1\r\n\r\n", "", "200",
         "at once:/ready"},
        {"refused at admission", "GET /secret HTTP/1.1\r\n\r\n", "", "401", "no"},
        {"not at hand", "GET /other HTTP/1.1\r\n\r\n", "", "200", "handler:/other:"},
        {"with a body", "POST /ready HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "", "200",
         "handler:/ready:abc"},
        {"unframeable", "GET /ready HTTP/1.1 x\r\n\r\n", "", "400", "잘못된 요청"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer("127.0.0.5", ready.server.port);
        peer.send(c.first);
        if (!c.rest.empty()) {
            ASSERT_TRUE(test::eventually([&] { return ready.server.server.pendingConnections() == 1; }));
            peer.send(c.rest);
        }
        const std::string reply = peer.receive(hangBound);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status + " ")) << reply;
        EXPECT_TRUE(answeredWith(reply, c.body)) << reply;
        EXPECT_TRUE(peer.closed());
    }
}

// An answer at hand arrives whole and framed by its length at every size: put together on the stack up
// to 16 KiB, with its head or its body just past that, and far past it.
TEST(HTTPServerAtOnce, AnswersAtHandWholeAtEverySize) {
    AtOnceServer ready;
    for (const std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(16 * 1024 - 200), std::size_t(16 * 1024 - 40),
          std::size_t(16 * 1024), std::size_t(16 * 1024 + 1), std::size_t(300 * 1024)}) {
        SCOPED_TRACE(size);
        const std::string reply = ready.get("127.0.0.5", "/sized/" + std::to_string(size));
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply.substr(0, 100);
        EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(size) + "\r\n"), std::string::npos);
        EXPECT_TRUE(answeredWith(reply, std::string(size, 's')));
    }
}

// The accepting thread sends only what the system takes at once: a peer that never reads a long
// answer holds a connection thread, within the send limit, while others are answered.
TEST(HTTPServerAtOnce, APeerThatStopsReadingNeverHoldsUpAccepting) {
    AtOnceServer ready({.sendTimeout = 1h});
    auto neverReads = std::make_unique<LoopbackPeer>("127.0.0.9", ready.server.port);
    neverReads->send("GET /large HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return ready.server.server.openConnections() == 1; }));
    for (const char* from : {"127.0.0.5", "127.0.0.9"}) {
        EXPECT_TRUE(answeredWith(ready.get(from, "/ready"), "at once:/ready"));
    }
    // The long answer is still being sent, once the connections answered at once are done.
    EXPECT_TRUE(test::eventually([&] { return ready.server.server.openConnections() == 1; }));
    neverReads.reset();
    EXPECT_TRUE(test::eventually([&] { return ready.server.server.openConnections() == 0; }));

    LoopbackPeer reads("127.0.0.9", ready.server.port);
    reads.send("GET /large HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(answeredWith(reads.receive(hangBound), ready.large));
}

// An answer at hand takes a place like any request: while every place is being answered, a request
// waits for one and is answered at once when it is its turn.
TEST(HTTPServerAtOnce, AnswersAtOnceOnlyWithinThePlaces) {
    AtOnceServer ready({.maxConnections = 1});
    LoopbackPeer holder("127.0.0.9", ready.server.port);
    holder.send("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return ready.server.server.openConnections() == 1; }));
    LoopbackPeer waiter("127.0.0.5", ready.server.port);
    waiter.send("GET /ready HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return ready.server.server.pendingConnections() == 1; }));
    EXPECT_EQ(waiter.receive(0), ""); // neither answered nor closed
    EXPECT_FALSE(waiter.closed());
    ready.release.set_value();
    EXPECT_TRUE(answeredWith(holder.receive(hangBound), "handler:/hold:"));
    EXPECT_TRUE(answeredWith(waiter.receive(hangBound), "at once:/ready"));
    ASSERT_TRUE(test::eventually([&] { return ready.server.server.openConnections() == 0; }));
}

// The accepting threads answer side by side: an answer at hand that is slow to make on one of them
// does not hold up the next connection's on another. A connection accepted before its head arrived
// is read by the thread that accepted it, which may be the thread held up; that is not what this is
// about.
TEST(HTTPServerAtOnce, AcceptingThreadsAnswerSideBySide) {
    std::promise<void> slowBegun;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    TestServer server([](const std::shared_ptr<HTTPConnection>& connection,
                         const HTTPServer::Request&) { connection->finish(); },
                      HTTPServer::Limits{.acceptingThreads = 2}, nullptr,
                      [&](const HTTPServer::Request& request) -> std::optional<HTTPServer::Response> {
                          if (request.path == "/slow") {
                              slowBegun.set_value();
                              released.wait();
                          }
                          return HTTPServer::Response::text("at once:" + request.path);
                      });
    acceptOnlyWithData(server.port);
    LoopbackPeer slow("127.0.0.5", server.port);
    slow.send("GET /slow HTTP/1.1\r\n\r\n");
    slowBegun.get_future().wait();

    LoopbackPeer quick("127.0.0.6", server.port);
    quick.send("GET /quick HTTP/1.1\r\n\r\n");
    const std::string quickReply = quick.receive(hangBound);
    release.set_value();

    EXPECT_TRUE(answeredWith(quickReply, "at once:/quick")) << quickReply;
    EXPECT_TRUE(answeredWith(slow.receive(hangBound), "at once:/slow"));
}

// Connections that wait together are shared among the accepting threads rather than taken by the
// first to wake, which would answer them one after another: quick answers do not wait behind a slow
// one that was queued just before them.
TEST(HTTPServerAtOnce, AcceptingThreadsShareConnectionsThatWaitTogether) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto owner = std::make_shared<TestOwner>(
        [](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
            connection->finish();
        },
        nullptr, [&](const HTTPServer::Request& request) -> std::optional<HTTPServer::Response> {
            if (request.path == "/slow") {
                released.wait();
            }
            return HTTPServer::Response::text("at once:" + request.path);
        });
    HTTPServer server("127.0.0.1", 0, owner, HTTPServer::Limits{.acceptingThreads = 2});
    std::unique_ptr<LoopbackPeer> slow;
    std::vector<std::unique_ptr<LoopbackPeer>> quick;
    // All wait, their heads sent, before any thread accepts; the slow one is first in the queue.
    server.start([&](std::uint16_t port) {
        slow = std::make_unique<LoopbackPeer>("127.0.0.5", port);
        slow->send("GET /slow HTTP/1.1\r\n\r\n");
        for (int i = 0; i < 8; ++i) {
            quick.push_back(std::make_unique<LoopbackPeer>("127.0.0.6", port));
            quick.back()->send("GET /quick HTTP/1.1\r\n\r\n");
        }
    });
    std::vector<std::string> quickReplies;
    for (const std::unique_ptr<LoopbackPeer>& peer : quick) {
        quickReplies.push_back(peer->receive(hangBound));
    }
    release.set_value();

    for (const std::string& reply : quickReplies) {
        EXPECT_TRUE(answeredWith(reply, "at once:/quick")) << reply;
    }
    EXPECT_TRUE(answeredWith(slow->receive(hangBound), "at once:/slow"));
    server.stop();
}

} // namespace vantle::HTTPServerAtOnceTests
