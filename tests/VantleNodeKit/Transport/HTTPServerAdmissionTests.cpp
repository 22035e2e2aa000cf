#include "Holding.h"
#include "Support/Eventually.h"
#include "Support/HeapInUse.h"
#include "Support/ReturnsWatched.h"
#include "TestServer.h"
#include "posix/LoopbackPeer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vantle::HTTPServerAdmissionTests {
namespace {

using namespace std::chrono_literals;

std::string get(const std::string& from, std::uint16_t port, const std::string& path) {
    LoopbackPeer peer(from, port);
    peer.send("GET " + path + " HTTP/1.1\r\n\r\n");
    return peer.receive(hangBound);
}


} // namespace

// Peers that connect and send nothing, or only part of a head, hold no thread and no place of
// anyone else: one address with many of them, and many addresses with a few each, while
// others are answered; the flooders' oldest connections give way.
TEST(HTTPServerAdmission, ConnectionsWithoutAHeadKeepNobodyOut) {
    struct Flood {
        const char* name;
        int addresses;
        int perAddress;
        const char* sent;
    };
    const Flood floods[] = {
        {"one address, silent", 1, 300, ""},
        {"one address, part of a head", 1, 300, "GET / HT"},
        {"many addresses, silent", 12, 20, ""},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        TestServer server(answerPath, {.maxPending = 64});
        std::vector<std::unique_ptr<LoopbackPeer>> flooders;
        for (int address = 0; address < flood.addresses; ++address) {
            for (int i = 0; i < flood.perAddress; ++i) {
                flooders.push_back(
                    std::make_unique<LoopbackPeer>("127.0.1." + std::to_string(address + 1), server.port));
                flooders.back()->send(flood.sent);
            }
        }
        EXPECT_TRUE(answeredWith(get("127.0.0.5", server.port, "/device"), "/device:"));
        EXPECT_TRUE(answeredWith(get("127.0.0.1", server.port, "/hook"), "/hook:"));
        // A flooder's own new request is answered too: its oldest silent connections gave way.
        EXPECT_TRUE(answeredWith(get("127.0.1.1", server.port, "/again"), "/again:"));
        EXPECT_LE(server.server.pendingConnections(), 64u);
        // Every accepting thread's connections count against the one limit; those that gave way are closed.
        const auto closed = [&] {
            std::size_t count = 0;
            for (auto& flooder : flooders) {
                if (!flooder->closed())
                    flooder->receive(0);
                count += flooder->closed();
            }
            return count;
        };
        EXPECT_TRUE(test::eventually([&] { return closed() >= flooders.size() - 64; }));
    }
}

// A head must arrive whole within the head deadline; once it has, the request may take as long
// as its handler needs, as a device's connection idles between messages.
TEST(HTTPServerAdmission, AHeadMustArriveWithinItsDeadline) {
    Holding holding;
    TestServer server(holding.handler(), {.headDeadline = 200ms});
    LoopbackPeer held("127.0.0.5", server.port);
    held.send("GET /hold HTTP/1.1\r\n\r\n");
    LoopbackPeer slow("127.0.0.6", server.port);
    slow.send("GET /slow HTTP/1.1\r\nHost: x\r\n");
    EXPECT_EQ(slow.receive(hangBound), ""); // closed without an answer
    EXPECT_TRUE(slow.closed());
    EXPECT_EQ(held.receive(0.5), ""); // still open, long past the head deadline
    EXPECT_FALSE(held.closed());
    holding.release.set_value();
    EXPECT_TRUE(answeredWith(held.receive(hangBound), "/hold:"));
}

// Places are capped in all and per proof, so that one proven peer cannot take them all. A
// request beyond a cap, when no stranger's place can be made room of, waits for a place,
// holding no thread, and is served once one frees.
TEST(HTTPServerAdmission, RequestsBeyondTheCapsWaitForAPlace) {
    struct Case {
        const char* name;
        HTTPServer::Limits limits;
        const char* other; // answered while the third waits
    };
    const Case cases[] = {
        {"per proof", {.maxConnections = 8, .placesPerProof = 2}, "/other"},
        {"in all", {.maxConnections = 2, .placesPerProof = 8}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Holding holding;
        std::atomic<int> thirdHandled{0};
        TestServer server(
            [&, handler = holding.handler()](const std::shared_ptr<HTTPConnection>& connection,
                                             const HTTPServer::Request& request) {
                thirdHandled += request.path == "/third";
                handler(connection, request);
            },
            c.limits, provingOwner);
        std::vector<std::unique_ptr<LoopbackPeer>> holders;
        for (int i = 0; i < 2; ++i) {
            holders.push_back(std::make_unique<LoopbackPeer>("127.0.0.9", server.port));
            holders.back()->send("GET /hold HTTP/1.1\r\nAuthorization: owner\r\n\r\n");
        }
        ASSERT_TRUE(test::eventually([&] { return server.server.openConnections() == 2; }));
        LoopbackPeer third("127.0.0.5", server.port);
        third.send("GET /third HTTP/1.1\r\nAuthorization: owner\r\n\r\n");
        ASSERT_TRUE(test::eventually([&] { return server.server.pendingConnections() == 1; }));
        if (c.other) {
            EXPECT_TRUE(answeredWith(get("127.0.0.9", server.port, c.other), std::string(c.other) + ":"));
        }
        EXPECT_EQ(thirdHandled.load(), 0);
        EXPECT_EQ(third.receive(0), ""); // neither answered nor closed
        EXPECT_FALSE(third.closed());
        holding.release.set_value();
        for (auto& holder : holders)
            EXPECT_TRUE(answeredWith(holder->receive(hangBound), "/hold:"));
        EXPECT_TRUE(answeredWith(third.receive(hangBound), "/third:"));
        EXPECT_TRUE(test::eventually([&] { return server.server.pendingConnections() == 0; }));
    }
}

// A request waiting for a place holds a descriptor and its head: past `maxPending` of them the
// oldest gives way, and past the head deadline a waiting one is closed unanswered.
TEST(HTTPServerAdmission, ARequestWaitsForAPlaceAsAHeadDoes) {
    {
        // Proven requests: a stranger's answer being sent would give way to a waiting newcomer, however
        // small it is, and whether it did would depend on when the newcomer looked.
        Holding holding;
        TestServer server(holding.handler(), {.maxConnections = 1, .maxPending = 2}, provingOwner);
        LoopbackPeer holder("127.0.0.9", server.port);
        holder.send("GET /hold HTTP/1.1\r\nAuthorization: owner\r\n\r\n");
        ASSERT_TRUE(test::eventually([&] { return server.server.openConnections() == 1; }));
        std::vector<std::unique_ptr<LoopbackPeer>> waiters;
        for (std::size_t i = 0; i < 3; ++i) {
            waiters.push_back(std::make_unique<LoopbackPeer>("127.0.0." + std::to_string(10 + i), server.port));
            waiters.back()->send("GET /wait" + std::to_string(i) + " HTTP/1.1\r\nAuthorization: owner\r\n\r\n");
            ASSERT_TRUE(test::eventually(
                [&] { return server.server.pendingConnections() == std::min<std::size_t>(i + 1, 2); }));
        }
        EXPECT_EQ(waiters[0]->receive(hangBound), ""); // the oldest gave way to the third
        EXPECT_TRUE(waiters[0]->closed());
        holding.release.set_value();
        EXPECT_TRUE(answeredWith(holder.receive(hangBound), "/hold:"));
        EXPECT_TRUE(answeredWith(waiters[1]->receive(hangBound), "/wait1:"));
        EXPECT_TRUE(answeredWith(waiters[2]->receive(hangBound), "/wait2:"));
    }
    {
        Holding holding;
        TestServer server(holding.handler(), {.maxConnections = 1, .headDeadline = 200ms});
        LoopbackPeer holder("127.0.0.9", server.port);
        holder.send("GET /hold HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(test::eventually([&] { return server.server.openConnections() == 1; }));
        LoopbackPeer waiter("127.0.0.5", server.port);
        waiter.send("GET /wait HTTP/1.1\r\n\r\n");
        EXPECT_EQ(waiter.receive(hangBound), "");
        EXPECT_TRUE(waiter.closed());
        EXPECT_TRUE(test::eventually([&] { return server.server.pendingConnections() == 0; }));
        holding.release.set_value();
        EXPECT_TRUE(answeredWith(holder.receive(hangBound), "/hold:"));
    }
}

// The owner admits the head before any body byte is read: a refused request is answered at once
// while its announced body never comes, and a route's body limit is 413 however the body is
// framed.
TEST(HTTPServerAdmission, AdmissionDecidesBeforeTheBodyIsRead) {
    std::atomic<int> handled{0};
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            ++handled;
            answerPath(connection, request);
        },
        {}, [](const HTTPServer::Request& head, const std::optional<std::string>&) {
            if (head.path == "/secret")
                return RequestAdmission::refused(HTTPServer::Response::text("no", 401));
            return RequestAdmission::body(head.path == "/small" ? 10 : HTTPRequestParser::maxBodyBytes);
        });
    LoopbackPeer refused("127.0.0.9", server.port);
    refused.send("POST /secret HTTP/1.1\r\nContent-Length: 33554432\r\n\r\nonly this");
    std::string reply = refused.receive(hangBound);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 401 ")) << reply;
    EXPECT_TRUE(answeredWith(reply, "no"));

    struct Case {
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {"POST /small HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", "200"},
        {"POST /small HTTP/1.1\r\nContent-Length: 11\r\n\r\n", "413"},
        {"POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n5\r\n", "413"},
        {"POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n", "200"},
    };
    for (const Case& c : cases) {
        std::string answer = roundTrip(server.port, c.request, hangBound);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << c.request << "\n" << answer;
    }
    EXPECT_EQ(handled.load(), 2);
}

// All bodies being read share one budget: a body that would pass it is answered 503 at once,
// and the room comes back when a request is done.
TEST(HTTPServerAdmission, BodiesShareOneBudget) {
    TestServer server(answerPath, {.bodyBudget = 1000});
    LoopbackPeer large("127.0.0.5", server.port);
    // Told to go on only once its length is taken from the budget.
    large.send("POST /large HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 800\r\n\r\n");
    std::string goOn;
    for (int i = 0; i < 200 && !goOn.ends_with("\r\n\r\n") && !large.closed(); ++i)
        goOn += large.receive(0.1);
    ASSERT_EQ(goOn, "HTTP/1.1 100 Continue\r\n\r\n");
    large.send(std::string(400, 'a'));
    std::string refused = roundTrip(
        server.port, "POST /more HTTP/1.1\r\nContent-Length: 300\r\n\r\n" + std::string(300, 'b'), hangBound);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 ")) << refused;
    std::string fits = roundTrip(server.port, "POST /fits HTTP/1.1\r\nContent-Length: 200\r\n\r\n" +
                                                  std::string(200, 'c'), hangBound);
    EXPECT_TRUE(answeredWith(fits, "/fits:" + std::string(200, 'c'))) << fits;
    large.send(std::string(400, 'a'));
    EXPECT_TRUE(answeredWith(large.receive(hangBound), "/large:" + std::string(800, 'a')));
    for (int i = 0; i < 2000 && server.server.openConnections() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    std::string after = roundTrip(server.port, "POST /after HTTP/1.1\r\nContent-Length: 900\r\n\r\n" +
                                                   std::string(900, 'd'), hangBound);
    EXPECT_TRUE(answeredWith(after, "/after:" + std::string(900, 'd'))) << after.substr(0, 200);
}

// A body of several MiB is a burst of the budget: the heap's memory goes back once it is over, after the
// body was freed (its share of the budget outlives it), whether it was read whole and answered or its peer
// left halfway.
TEST(HTTPServerAdmission, ABurstOfBodiesReturnsMemoryOnceTheyAreFreed) {
    if (!test::heapInUse())
        GTEST_SKIP() << "counting the heap needs a sanitizer's allocator";
    constexpr std::size_t bodyBytes = 8 << 20;
    struct Case {
        const char* name;
        std::string sent;
        std::string answer;
    };
    const std::string head =
        "POST /upload HTTP/1.1\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
    const Case cases[] = {
        {"read whole", head + std::string(bodyBytes, 'u'), "/upload:" + std::to_string(bodyBytes)},
        {"left halfway", head + std::string(bodyBytes / 2, 'u'), ""},
    };
    for (const Case& upload : cases) {
        SCOPED_TRACE(upload.name);
        TestServer server(
            [](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
                connection->respond(
                    HTTPServer::Response::text(request.path + ":" + std::to_string(request.body.size())));
            });
        const std::size_t before = *test::heapInUse();
        std::atomic<std::size_t> atReturn = 0;
        test::ReturnsWatched returns([&] { atReturn = *test::heapInUse(); });
        {
            LoopbackPeer peer("127.0.0.1", server.port);
            peer.send(upload.sent);
            if (!upload.answer.empty()) {
                const std::string reply = peer.receive(hangBound);
                EXPECT_TRUE(answeredWith(reply, upload.answer)) << reply.substr(0, 200);
            }
        } // one that sent half its body leaves here
        EXPECT_TRUE(returns.await(1));
        EXPECT_LT(atReturn, before + bodyBytes / 2);
    }
}

} // namespace vantle::HTTPServerAdmissionTests
