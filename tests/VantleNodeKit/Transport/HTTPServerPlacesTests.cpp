// The places of requests past their head: a stranger's connection that waits on its peer gives
// its place to a newcomer when none is free, the crowd's first; proven requests and answers being
// made keep theirs; many honest clients on one address are all served.
#include "Holding.h"
#include "posix/LoopbackPeer.h"
#include "Support/Eventually.h"
#include "TestServer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vantle::HTTPServerPlacesTests {
namespace {

// A body announced and begun, its rest never sent: the connection waits on its peer.
std::unique_ptr<LoopbackPeer> holdingABody(const std::string& from, std::uint16_t port,
                                           const std::string& headers = "") {
    auto peer = std::make_unique<LoopbackPeer>(from, port);
    peer->send("POST /upload HTTP/1.1\r\n" + headers + "Content-Length: 100\r\n\r\nx");
    return peer;
}

std::size_t closedOf(std::vector<std::unique_ptr<LoopbackPeer>>& peers) {
    std::size_t count = 0;
    for (auto& peer : peers) {
        if (!peer->closed())
            peer->receive(0);
        count += peer->closed();
    }
    return count;
}

} // namespace

// A crowd of addresses holding bodies open takes every place, and still each newcomer is served:
// room is made by closing the crowd's connections, those of the address holding the most first,
// so a stranger with one connection keeps its place while the crowd comes back.
TEST(HTTPServerPlaces, ACrowdHoldingBodiesKeepsNobodyOut) {
    TestServer server(answerPath, {.maxConnections = 8}, provingOwner);
    std::vector<std::unique_ptr<LoopbackPeer>> crowd;
    const auto crowdComes = [&](int perAddress) {
        for (int address = 1; address <= 4; ++address)
            for (int i = 0; i < perAddress; ++i)
                crowd.push_back(holdingABody("127.0.1." + std::to_string(address), server.port));
    };
    crowdComes(4);
    ASSERT_TRUE(test::eventually([&] { return closedOf(crowd) == 8; }));

    LoopbackPeer phone("127.0.0.5", server.port);
    phone.send("POST /phone HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
    ASSERT_TRUE(test::eventually([&] { return closedOf(crowd) == 9; }));
    crowdComes(2);
    ASSERT_TRUE(test::eventually([&] { return closedOf(crowd) == 17; }));
    phone.send("cd");
    EXPECT_TRUE(answeredWith(phone.receive(hangBound), "/phone:abcd"));

    const std::string proven = roundTrip(
        server.port, "POST /hook HTTP/1.1\r\nAuthorization: hook\r\nContent-Length: 2\r\n\r\nok", hangBound);
    EXPECT_TRUE(answeredWith(proven, "/hook:ok")) << proven;
    EXPECT_TRUE(answeredWith(roundTrip(server.port, "GET /info HTTP/1.1\r\n\r\n", hangBound), "/info:"));
}

// Room is never made of a proven request, nor of one whose answer is being made: a newcomer then
// waits for a place, and is served when one frees.
TEST(HTTPServerPlaces, ProvenRequestsAndAnswersKeepTheirPlaces) {
    Holding holding;
    TestServer server(holding.handler(), {.maxConnections = 2}, provingOwner);
    auto owner = holdingABody("127.0.0.9", server.port, "Authorization: owner\r\n");
    LoopbackPeer answered("127.0.0.9", server.port);
    answered.send("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return server.server.openConnections() == 2; }));

    LoopbackPeer newcomer("127.0.0.5", server.port);
    newcomer.send("GET /newcomer HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return server.server.pendingConnections() == 1; }));
    EXPECT_EQ(newcomer.receive(0), ""); // neither answered nor closed
    EXPECT_FALSE(newcomer.closed());

    owner->send(std::string(99, 'y'));
    EXPECT_TRUE(answeredWith(owner->receive(hangBound), "/upload:x" + std::string(99, 'y')));
    EXPECT_TRUE(answeredWith(newcomer.receive(hangBound), "/newcomer:"));
    holding.release.set_value();
    EXPECT_TRUE(answeredWith(answered.receive(hangBound), "/hold:"));
}

// A connection taken over after its head that waits for its peer to prove itself, as a WebSocket
// waits for its first message, may give its place to a newcomer; once proven it keeps it.
TEST(HTTPServerPlaces, AConnectionWaitingForProofGivesWayUntilProven) {
    std::atomic<int> waiting{0};
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            if (request.path == "/await" || request.path == "/proves") {
                connection->awaitProof();
                if (request.path == "/proves")
                    connection->prove("device");
                ++waiting;
                connection->waitUntilClosed(hangBound);
            }
            answerPath(connection, request);
        },
        {.maxConnections = 2});
    LoopbackPeer stranger("127.0.0.9", server.port);
    stranger.send("GET /await HTTP/1.1\r\n\r\n");
    LoopbackPeer device("127.0.0.9", server.port);
    device.send("GET /proves HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] { return waiting == 2; }));

    EXPECT_TRUE(answeredWith(roundTrip(server.port, "GET /first HTTP/1.1\r\n\r\n", hangBound), "/first:"));
    EXPECT_EQ(stranger.receive(hangBound), "");
    EXPECT_TRUE(stranger.closed());
    device.receive(0);
    EXPECT_FALSE(device.closed());
}

// Every client of a PC behind a router, or on the PC itself, comes from one address: a hundred of
// them holding requests at once are all served.
TEST(HTTPServerPlaces, AnHonestCrowdOnOneAddressIsServed) {
    Holding holding;
    TestServer server(holding.handler());
    std::vector<std::unique_ptr<LoopbackPeer>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<LoopbackPeer>("127.0.0.1", server.port));
        clients.back()->send("GET /hold" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    }
    EXPECT_TRUE(test::eventually([&] { return server.server.openConnections() == 100; }));
    holding.release.set_value();
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(answeredWith(clients[i]->receive(hangBound), "/hold" + std::to_string(i) + ":")) << i;
}

} // namespace vantle::HTTPServerPlacesTests
