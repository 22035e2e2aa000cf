// Who gives way when every place is taken, and how many places one proof holds, whether it proved
// itself at its head or later (a WebSocket's first message). Times come from a clock of the test's own.
#include "Support/LoopbackConnection.h"
#include "VantleNodeKit/Transport/RequestPlaces.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantle::RequestPlacesTests {
namespace {

using namespace std::chrono_literals;
using Next = RequestPlaces::Next;
using Reason = AdmissionReport::Reason;

const RequestPlaces::Clock::time_point start{};

// Places of one test, each on a connection of its own, and the addresses of the connections let go: closed to
// make room, or over their proof's share.
struct Fixture {
    explicit Fixture(RequestPlaces::Limits limits)
        : places(limits, [this](Reason why, const std::string& address) {
              (why == Reason::madeRoom ? madeRoom : overShare).push_back(address);
          }) {}

    std::shared_ptr<RequestPlaces::Place> enter(const std::string& address, std::optional<std::string> proof,
                                                Next next, RequestPlaces::Clock::time_point now = start) {
        connections.push_back(std::make_unique<test::LoopbackConnection>());
        // Kept, as a connection's thread keeps its place, until the test gives it back.
        held.push_back(places.enter(connections.back()->served, address, std::move(proof), next, now));
        return held.back();
    }
    bool closed(std::size_t index) const { return connections[index]->served->isClosed(); }

    std::vector<std::string> madeRoom;
    std::vector<std::string> overShare;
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
    EXPECT_EQ(fixture.overShare, std::vector<std::string>{"127.0.0.7"}); // told to the admission report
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

// Threads that go on together once every one of them has arrived, round after round.
class Rendezvous {
public:
    explicit Rendezvous(std::size_t threads) : threads_(threads) {}

    void arriveAndWait() {
        std::unique_lock guard(lock_);
        const std::size_t round = round_;
        if (++arrived_ == threads_) {
            arrived_ = 0;
            ++round_;
            allArrived_.notify_all();
            return;
        }
        allArrived_.wait(guard, [&] { return round_ != round; });
    }

private:
    const std::size_t threads_;
    std::mutex lock_;
    std::condition_variable allArrived_;
    std::size_t arrived_ = 0;
    std::size_t round_ = 0;
};

// Threads entering and proving themselves at once, at their head, after it, or some each way: in every round
// each keeps its place until all of them have tried, so the places' own answers let in exactly a share's
// worth of them, however their tries interleave; and every place comes back.
TEST(RequestPlaces, ThreadsNeverOverfillAProofsShare) {
    enum class Proves { atHead, afterHead, both };
    constexpr std::size_t perProof = 3;
    constexpr std::size_t threadCount = 2 * perProof;
    constexpr std::size_t rounds = 100;
    for (const Proves proves : {Proves::atHead, Proves::afterHead, Proves::both}) {
        SCOPED_TRACE(static_cast<int>(proves));
        RequestPlaces places({.total = 64, .perProof = perProof}, [](Reason, const std::string&) {});
        std::vector<std::unique_ptr<test::LoopbackConnection>> connections(threadCount);
        std::vector<std::atomic<std::size_t>> let(rounds);
        Rendezvous tried(threadCount);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < threadCount; ++t) {
            connections[t] = std::make_unique<test::LoopbackConnection>();
            const bool atHead = proves == Proves::atHead || (proves == Proves::both && t % 2 == 0);
            threads.emplace_back([&, atHead, socket = connections[t]->served] {
                for (std::size_t round = 0; round < rounds; ++round) {
                    std::shared_ptr<RequestPlaces::Place> place;
                    if (atHead) {
                        place = places.enter(socket, "127.0.0.5", "device a", Next::answer);
                        let[round] += place != nullptr;
                    } else {
                        place = places.enter(socket, "127.0.0.5", std::nullopt, Next::answer);
                        place->awaitPeer();
                        let[round] += place->prove("device a");
                    }
                    tried.arriveAndWait();
                    if (place)
                        place->leave();
                    tried.arriveAndWait(); // every place of the round given back before the next
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (std::size_t round = 0; round < rounds; ++round)
            EXPECT_EQ(let[round].load(), perProof) << round;
        EXPECT_EQ(places.size(), 0u);
    }
}

} // namespace vantle::RequestPlacesTests
