// Connections watched by different accepting threads, and connections held for a place, wait
// under the same limits as one set of heads awaited.
#include "Support/Eventually.h"
#include "VantleNodeKit/Transport/PendingHeads.h"
#include "posix/LoopbackPeer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantle::PendingHeadsTests {
namespace {

using namespace std::chrono_literals;
using Clock = PendingHeads::Clock;

// Long enough only to end a test that hangs.
constexpr double hangBound = 20;

const std::string request = "GET / HTTP/1.1\r\n\r\n";

void ignoreLines(std::string_view) {}

struct Connection {
    std::unique_ptr<LoopbackPeer> peer;
    std::shared_ptr<Socket> accepted;
};

struct Listening {
    std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 64, Socket::Waiting::no);

    Connection connect(const std::string& from) {
        Connection connection{std::make_unique<LoopbackPeer>(from, listener->localPort()), nullptr};
        EXPECT_TRUE(test::eventually([&] { return (connection.accepted = listener->accept()) != nullptr; }));
        return connection;
    }
};

// A connection whose request arrived whole, awaiting a place since it was accepted.
AcceptedConnection awaitingPlace(const Connection& connection, Clock::time_point accepted) {
    return {.socket = connection.accepted,
            .accepted = accepted,
            .bytes = request,
            .head = HTTPRequestParser::parseHead(request),
            .stage = {ConnectionStage::AwaitingPlace{accepted, ConnectionStage::Task::answer}}};
}

// Files a connection that sent nothing yet with `watcher`, as accepted at `accepted`.
void awaitHead(PendingHeads::Watcher& watcher, const Connection& connection, Clock::time_point accepted) {
    EXPECT_FALSE(watcher.add(connection.accepted, accepted));
}

// The connections whose heads `watcher` saw arrive, waited for until one has.
std::vector<AcceptedConnection> arrivedAt(PendingHeads::Watcher& watcher) {
    std::vector<AcceptedConnection> arrived;
    EXPECT_TRUE(test::eventually([&] {
        for (AcceptedConnection& head : watcher.wait().arrived)
            arrived.push_back(std::move(head));
        return !arrived.empty();
    }));
    return arrived;
}

bool closedByServer(Connection& connection) {
    return connection.peer->receive(hangBound).empty() && connection.peer->closed();
}

bool stillOpen(Connection& connection) {
    connection.peer->receive(0);
    return !connection.peer->closed();
}

} // namespace

// The set of heads awaited is one for all the watches: past its limit the oldest gives way
// whichever thread watches it. A head that arrives
// whole at once comes back from add without being filed.
TEST(PendingHeads, WatchesShareOneSetAndItsOldestGivesWay) {
    Listening listening;
    AdmissionReport report(ignoreLines);
    PendingHeads heads({.total = 2}, *listening.listener, 2, report);
    const Clock::time_point start = Clock::now();
    std::vector<Connection> connections;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(listening.connect("127.0.0.5"));
        awaitHead(heads.watcher(i % 2), connections.back(), start + std::chrono::milliseconds(i));
    }
    EXPECT_TRUE(closedByServer(connections[0]));
    EXPECT_EQ(heads.size(), 2u);
    EXPECT_TRUE(stillOpen(connections[1]));
    EXPECT_TRUE(stillOpen(connections[2]));

    // Each watch reads only its own connections' heads.
    connections[1].peer->send(request);
    connections[2].peer->send(request);
    const std::vector<AcceptedConnection> arrived = arrivedAt(heads.watcher(1));
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].socket, connections[1].accepted);
    EXPECT_EQ(arrived[0].head.status, HTTPRequestParser::Status::complete);
    EXPECT_EQ(heads.size(), 1u);

    Connection whole = listening.connect("127.0.0.6");
    whole.peer->send(request);
    EXPECT_TRUE(test::eventually([&] { return whole.accepted->waitReadable(0); }));
    const std::optional<AcceptedConnection> atOnce = heads.watcher(0).add(whole.accepted, Clock::now());
    ASSERT_TRUE(atOnce);
    EXPECT_EQ(atOnce->bytes, request);
    EXPECT_EQ(heads.size(), 1u);
}

// Held connections come back oldest first, by when they were accepted, and only as `enter`
// admits them. They do not count among their address's heads awaited; past the total the
// oldest held gives way.
TEST(PendingHeads, HeldConnectionsWaitForAPlaceInTheOrderAccepted) {
    Listening listening;
    AdmissionReport report(ignoreLines);
    PendingHeads heads({.total = 2}, *listening.listener, 1, report);
    const Clock::time_point start = Clock::now();
    Connection later = listening.connect("127.0.0.5");
    Connection earlier = listening.connect("127.0.0.5");
    heads.hold(awaitingPlace(later, start + 2ms));
    heads.hold(awaitingPlace(earlier, start + 1ms));
    EXPECT_TRUE(heads.holdsAny());

    int places = 1;
    std::vector<AcceptedConnection> taken =
        heads.takeHeld([&](const AcceptedConnection&) { return places-- > 0; });
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].socket, earlier.accepted);
    EXPECT_EQ(taken[0].bytes, request);

    // A head awaited from the address leaves the held one be; a third held one makes the oldest
    // held give way.
    Connection third = listening.connect("127.0.0.5");
    awaitHead(heads.watcher(0), third, start + 3ms);
    Connection fourth = listening.connect("127.0.0.5");
    heads.hold(awaitingPlace(fourth, start + 4ms));
    EXPECT_TRUE(stillOpen(later));
    Connection fifth = listening.connect("127.0.0.6");
    heads.hold(awaitingPlace(fifth, start + 5ms));
    EXPECT_TRUE(closedByServer(later));
    EXPECT_TRUE(stillOpen(third));

    taken = heads.takeHeld([](const AcceptedConnection&) { return true; });
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].socket, fourth.accepted);
    EXPECT_EQ(taken[1].socket, fifth.accepted);
    EXPECT_FALSE(heads.holdsAny());
    EXPECT_EQ(heads.size(), 1u); // the third, still awaiting its head
}

// When the heads awaited fill the set, the address holding the most of them loses its oldest,
// not the oldest of all, counted over every watch: a phone that connected first and sends its
// head late, among addresses that churn connections on other threads, keeps its connection.
TEST(PendingHeads, AFullSetClosesTheOldestOfTheLargestCrowdOfAllWatches) {
    Listening listening;
    AdmissionReport report(ignoreLines);
    PendingHeads heads({.total = 4}, *listening.listener, 3, report);
    const Clock::time_point start = Clock::now();
    Connection phone = listening.connect("127.0.0.5");
    awaitHead(heads.watcher(0), phone, start);
    std::vector<Connection> crowd;
    for (int i = 0; i < 6; ++i) {
        crowd.push_back(listening.connect(i < 4 ? "127.0.1.1" : "127.0.1.2"));
        awaitHead(heads.watcher(1 + i % 2), crowd.back(), start + std::chrono::milliseconds(1 + i));
    }
    EXPECT_EQ(heads.size(), 4u);
    EXPECT_TRUE(stillOpen(phone));
    // 127.0.1.1 held the most each time the set was full: its three oldest gave way, from both watches.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(i < 3 ? closedByServer(crowd[i]) : stillOpen(crowd[i])) << i;
}

// A held connection is closed at the head deadline counted from its acceptance, by whichever
// watch wakes first.
TEST(PendingHeads, AHeldConnectionKeepsItsHeadDeadline) {
    Listening listening;
    AdmissionReport report(ignoreLines);
    PendingHeads heads({.headDeadline = 10s}, *listening.listener, 2, report);
    Connection overdue = listening.connect("127.0.0.5");
    heads.hold(awaitingPlace(overdue, Clock::now() - 11s));
    EXPECT_TRUE(heads.watcher(1).wait().arrived.empty());
    EXPECT_FALSE(heads.holdsAny());
    EXPECT_EQ(heads.size(), 0u);
    EXPECT_TRUE(closedByServer(overdue));
}

// A head sent in pieces is kept by the watch that reads it and comes back once, whole, when its blank
// line arrives, or as soon as it is longer than any head may be; the set counts it until then.
TEST(PendingHeads, AHeadSentInPiecesArrivesOnceWhenItEnds) {
    const std::string tooLong =
        "GET / HTTP/1.1\r\nX-Filler: " + std::string(HTTPRequestParser::maxHeaderBytes, 'v');
    struct Case {
        std::vector<std::string> pieces;
        HTTPRequestParser::Status arrivesAs;
    };
    const std::vector<Case> cases = {
        {{"G", "E", "T", " / HTTP/1.1\r", "\n", "\r", "\n"}, HTTPRequestParser::Status::complete},
        {{"GET / HTTP/1.1\r\n\r", "\n"}, HTTPRequestParser::Status::complete},
        {{tooLong.substr(0, 9000), tooLong.substr(9000)}, HTTPRequestParser::Status::invalid},
    };
    for (const Case& sent : cases) {
        Listening listening;
        AdmissionReport report(ignoreLines);
        PendingHeads heads({}, *listening.listener, 1, report);
        Connection connection = listening.connect("127.0.0.5");
        awaitHead(heads.watcher(0), connection, Clock::now());
        std::vector<AcceptedConnection> arrived;
        std::string sentSoFar;
        for (const std::string& piece : sent.pieces) {
            EXPECT_TRUE(arrived.empty()) << sentSoFar;
            EXPECT_EQ(heads.size(), 1u);
            connection.peer->send(piece);
            sentSoFar += piece;
            // Each piece is read apart from the next: it is there before the watch waits, and read then.
            EXPECT_TRUE(test::eventually([&] { return connection.accepted->waitReadable(0); }));
            for (AcceptedConnection& head : heads.watcher(0).wait().arrived)
                arrived.push_back(std::move(head));
        }
        ASSERT_EQ(arrived.size(), 1u) << sentSoFar;
        EXPECT_EQ(arrived[0].socket, connection.accepted);
        EXPECT_EQ(arrived[0].bytes,
                  sentSoFar.substr(0, std::min(sentSoFar.size(), HTTPRequestParser::maxHeaderBytes + 1)));
        EXPECT_EQ(arrived[0].head.status, sent.arrivesAs);
        EXPECT_TRUE(std::holds_alternative<ConnectionStage::AwaitingHead>(arrived[0].stage.now));
        EXPECT_EQ(heads.size(), 0u);
    }
}

// A byte that does not end its head is read and kept by its watch without the lock that every watch shares:
// while another thread holds that lock (here, looking through the held connections for one to let in), a
// watch still reads a head's byte, so that a crowd growing heads a byte at a time never makes the watches
// queue for one another. The head then arrives whole with the byte.
TEST(PendingHeads, AByteThatDoesNotEndAHeadIsReadWithoutTheSharedLock) {
    Listening listening;
    AdmissionReport report(ignoreLines);
    PendingHeads heads({}, *listening.listener, 1, report);
    Connection held = listening.connect("127.0.0.5");
    heads.hold(awaitingPlace(held, Clock::now()));
    Connection growing = listening.connect("127.0.0.6");
    awaitHead(heads.watcher(0), growing, Clock::now());

    std::atomic<bool> read{false};
    std::thread watch;
    bool readMeanwhile = false;
    heads.takeHeld([&](const AcceptedConnection&) {
        growing.peer->send(request.substr(0, 1));
        watch = std::thread([&] {
            EXPECT_TRUE(heads.watcher(0).wait().arrived.empty());
            read = true;
        });
        readMeanwhile = test::eventually([&] { return read.load(); });
        return false; // stays held
    });
    watch.join();
    ASSERT_TRUE(readMeanwhile);

    growing.peer->send(request.substr(1));
    const std::vector<AcceptedConnection> arrived = arrivedAt(heads.watcher(0));
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].bytes, request);
}

// A connection ends by its stage: before its place it is closed, and the report told why when admission
// closed it; in its place its answer closed it or the owner took its socket, which stays open, and its
// place is given back.
TEST(PendingHeads, AConnectionEndsByItsStage) {
    Listening listening;
    std::vector<std::string> lines;
    AdmissionReport report([&](std::string_view line) { lines.emplace_back(line); });
    RequestPlaces places({.total = 1}, [](AdmissionReport::Reason, const std::string&) {});

    Connection late = listening.connect("127.0.0.5");
    AcceptedConnection awaiting{late.accepted, Clock::now()};
    awaiting.end(report, AdmissionReport::Reason::headLate);
    EXPECT_TRUE(closedByServer(late));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("127.0.0.5"), std::string::npos);

    Connection gone = listening.connect("127.0.0.6");
    AcceptedConnection left{gone.accepted, Clock::now()};
    left.end(report);
    EXPECT_TRUE(closedByServer(gone));
    report.flush(Clock::now() + 1h);
    EXPECT_EQ(lines.size(), 1u); // a peer that left is no admission's doing

    Connection taken = listening.connect("127.0.0.7");
    std::shared_ptr<RequestPlaces::Place> place =
        places.enter(taken.accepted, "127.0.0.7", std::nullopt, RequestPlaces::Next::answer);
    ASSERT_TRUE(place);
    AcceptedConnection served = awaitingPlace(taken, Clock::now());
    served.stage.now = ConnectionStage::InPlace{ConnectionStage::Task::webSocket, place};
    served.end(report);
    EXPECT_EQ(places.size(), 0u);
    EXPECT_TRUE(stillOpen(taken));
}

} // namespace vantle::PendingHeadsTests
