// Who gives way when every place is taken, and how many places one proof holds, whether it proved
// itself at its head or later (a WebSocket's first message). Times come from a clock of the test's own.
#include "Support/LoopbackConnection.h"
#include "VantleNodeKit/Transport/RequestPlaces.h"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantle::RequestPlacesTests {
namespace {

using namespace std::chrono_literals;
using Next = RequestPlaces::Next;

const RequestPlaces::Clock::time_point start{};

// Places of one test, each on a connection of its own, and the addresses closed to make room.
struct Fixture {
    explicit Fixture(RequestPlaces::Limits limits)
        : places(limits, [this](const std::string& address) { madeRoom.push_back(address); }) {}

    std::shared_ptr<RequestPlaces::Place> enter(const std::string& address, std::optional<std::string> proof,
                                                Next next, RequestPlaces::Clock::time_point now = start) {
        connections.push_back(std::make_unique<test::LoopbackConnection>());
        // Kept, as a connection's thread keeps its place, until the test gives it back.
        held.push_back(places.enter(connections.back()->served, address, std::move(proof), next, now));
        return held.back();
    }
    bool closed(std::size_t index) const { return connections[index]->served->isClosed(); }

    std::vector<std::string> madeRoom;
    RequestPlaces places;
    std::vector<std::unique_ptr<test::LoopbackConnection>> connections;
    std::vector<std::shared_ptr<RequestPlaces::Place>> held;
};

} // namespace

// Every place taken, a newcomer comes: which place gives way, if any. The crowd's address first, then
// whoever has waited longest on its peer, for its body or to take its answer; never a proven place, nor
// one whose answer is being made.
TEST(RequestPlaces, WhoGivesWayWhenEveryPlaceIsTaken) {
    struct Taken {
        const char* address;
        std::optional<std::string> proof;
        Next next;
        std::chrono::seconds since;
    };
    struct Case {
        const char* name;
        std::vector<Taken> taken;
        std::optional<std::string> newcomer;
        std::optional<std::size_t> givesWay; // none: the newcomer gets no place
    };
    const std::optional<std::string> stranger;
    const Case cases[] = {
        {"a stranger's body awaited", {{"127.0.1.1", stranger, Next::awaitPeer, 0s}}, "hook", 0},
        {"a stranger's answer being sent", {{"127.0.1.1", stranger, Next::send, 0s}}, "device a", 0},
        {"a stranger's answer being sent, to a stranger",
         {{"127.0.1.1", stranger, Next::send, 0s}},
         stranger,
         0},
        {"a proven answer being sent", {{"127.0.1.1", "device a", Next::send, 0s}}, "hook", std::nullopt},
        {"a proven body awaited", {{"127.0.1.1", "device a", Next::awaitPeer, 0s}}, "hook", std::nullopt},
        {"a stranger's answer being made", {{"127.0.1.1", stranger, Next::answer, 0s}}, "hook", std::nullopt},
        {"among proven answers and answers made, the stranger's answer being sent",
         {{"127.0.0.5", "device a", Next::send, 0s},
          {"127.0.1.1", stranger, Next::answer, 0s},
          {"127.0.1.2", stranger, Next::send, 5s}},
         "device b",
         2},
        {"the crowd's address before an older lone stranger",
         {{"127.0.0.9", stranger, Next::send, 0s},
          {"127.0.1.1", stranger, Next::send, 2s},
          {"127.0.1.1", stranger, Next::awaitPeer, 1s}},
         "hook",
         2},
        {"within one address, who waited longest on its peer",
         {{"127.0.1.1", stranger, Next::awaitPeer, 3s},
          {"127.0.1.1", stranger, Next::send, 1s},
          {"127.0.1.1", stranger, Next::send, 2s}},
         "hook",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture({.total = c.taken.size(), .perProof = 64});
        for (const Taken& taken : c.taken) {
            const auto place = fixture.enter(taken.address, taken.proof, Next::answer);
            ASSERT_TRUE(place);
            if (taken.next == Next::awaitPeer)
                place->awaitPeer(start + taken.since);
            if (taken.next == Next::send)
                place->send(start + taken.since);
        }
        const auto newcomer = fixture.enter("127.0.0.5", c.newcomer, Next::answer, start + 10s);
        EXPECT_EQ(newcomer != nullptr, c.givesWay.has_value());
        for (std::size_t i = 0; i < c.taken.size(); ++i)
            EXPECT_EQ(fixture.closed(i), c.givesWay == i) << i;
        EXPECT_EQ(fixture.madeRoom, c.givesWay ? std::vector<std::string>{c.taken[*c.givesWay].address}
                                               : std::vector<std::string>{});
        EXPECT_EQ(fixture.places.size(), c.taken.size());
    }
}

// One proof holds `perProof` places, proven at the head or after it: a WebSocket of a token that holds its
// share already cannot prove itself, stays a stranger's (and so may give way), and proves itself once
// one of the token's places is given back. Other proofs are not held back meanwhile.
TEST(RequestPlaces, OneProofHoldsItsShareWhenProvenLate) {
    Fixture fixture({.total = 4, .perProof = 2});
    const auto atHead = fixture.enter("127.0.0.5", "device a", Next::answer);
    const auto socket = fixture.enter("127.0.0.6", std::nullopt, Next::answer);
    socket->awaitPeer(start);
    EXPECT_TRUE(socket->prove("device a"));
    EXPECT_FALSE(fixture.enter("127.0.0.5", "device a", Next::answer)); // the third at its head

    const auto third = fixture.enter("127.0.0.7", std::nullopt, Next::answer);
    third->awaitPeer(start + 1s);
    EXPECT_FALSE(third->prove("device a"));
    EXPECT_TRUE(fixture.enter("127.0.0.8", "device b", Next::answer)); // the last place, another device's
    // Every place is taken: the unproven WebSocket gives way, the token's two do not.
    EXPECT_TRUE(fixture.enter("127.0.0.1", "hook", Next::answer, start + 2s));
    EXPECT_TRUE(fixture.closed(3));
    EXPECT_FALSE(fixture.closed(0) || fixture.closed(1));

    // Another WebSocket of the token proves itself once the token's first place is given back.
    atHead->leave();
    const auto later = fixture.enter("127.0.0.6", std::nullopt, Next::answer);
    later->awaitPeer(start + 3s);
    EXPECT_TRUE(later->prove("device a"));
    EXPECT_FALSE(fixture.enter("127.0.0.9", std::nullopt, Next::answer, start + 4s)); // nothing gives way
}

// A proven place given back by its connection going away counts no more, and one given away to make
// room proves nothing: the token's share is whole again for its next connections.
TEST(RequestPlaces, PlacesGivenBackCountNoMore) {
    Fixture fixture({.total = 2, .perProof = 1});
    auto socket = fixture.enter("127.0.0.5", std::nullopt, Next::answer);
    socket->awaitPeer(start);
    EXPECT_TRUE(fixture.enter("127.0.0.1", "hook", Next::answer));
    EXPECT_TRUE(fixture.enter("127.0.0.1", "admin", Next::answer, start + 1s)); // closes the socket's
    EXPECT_TRUE(socket->prove("device a")); // too late to count: its connection is closed
    EXPECT_EQ(fixture.places.size(), 2u);

    Fixture again({.total = 2, .perProof = 1});
    auto first = again.enter("127.0.0.5", std::nullopt, Next::answer);
    ASSERT_TRUE(first->prove("device a"));
    first->leave(); // its thread ended
    const auto second = again.enter("127.0.0.5", std::nullopt, Next::answer);
    EXPECT_TRUE(second->prove("device a"));
    EXPECT_EQ(again.places.size(), 1u);
}

// Threads entering, proving and leaving at once never let one proof hold more than its share, and every
// place comes back.
TEST(RequestPlaces, ThreadsNeverOverfillAProofsShare) {
    constexpr std::size_t perProof = 3;
    RequestPlaces places({.total = 64, .perProof = perProof}, [](const std::string&) {});
    std::vector<std::unique_ptr<test::LoopbackConnection>> connections(4);
    for (auto& connection : connections)
        connection = std::make_unique<test::LoopbackConnection>();
    std::atomic<std::size_t> proven{0};
    std::atomic<int> overfilled{0};
    std::vector<std::thread> threads;
    for (auto& connection : connections) {
        threads.emplace_back([&, socket = connection->served] {
            for (int round = 0; round < 500; ++round) {
                const auto place = places.enter(socket, "127.0.0.5", std::nullopt, Next::answer);
                place->awaitPeer();
                if (place->prove("device a")) {
                    overfilled += ++proven > perProof;
                    --proven;
                }
                place->leave();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overfilled.load(), 0);
    EXPECT_EQ(places.size(), 0u);
}

} // namespace vantle::RequestPlacesTests
