#pragma once

#include "Platform/Socket.h"
#include "VantleNodeKit/Transport/AdmissionReport.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vantle {

// The places of requests past their head, each served on a thread of its own. A request that
// proved at its head who sends it is proven; one on a route open to everyone, or a WebSocket
// that has not authenticated, is not. While places are free anyone takes one. When none is, room
// is made by closing the unproven connection that has waited longest on its peer (for its body, its
// first message, or to take its answer) from the address holding the most unproven places: never a
// proven one and never one whose answer is being made. A crowd of strangers holding places open, or
// reading their answers slowly, thus never keeps the owner out, and a stranger among a crowd keeps
// its place longer than the crowd's. One proof holds at most `perProof` places, whether it proved
// itself at its head or later, so that a broken tab of the owner's cannot take them all; there is no
// cap per address, which every client behind one router, or on the node's own machine, shares.
class RequestPlaces {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t total = 256;
        std::size_t perProof = 64;
    };

    class Place;

    // Hears why and from which address admission lets a connection go: one closed to make room
    // (madeRoom), or one whose proof after its head finds its share taken (overShare), which its caller
    // closes.
    using Closing = std::function<void(AdmissionReport::Reason why, const std::string& address)>;

    RequestPlaces(Limits limits, Closing closing);

    // What a request does with its place: it waits on its peer (for its body or a WebSocket's first
    // message), its answer is being made, or its answer is being sent, waiting on its peer to take it.
    enum class Next { awaitPeer, answer, send };

    // A place for the request on `socket` from `address`, proven by `proof` when it has one, made
    // by closing another connection when none is free; nothing when the proof holds its share or
    // no place can be made. `next` says whether it waits on its peer at once (for its body) or is
    // answered: a crowd of newcomers must not shelter behind the time their threads take to start.
    std::shared_ptr<Place> enter(const std::shared_ptr<Socket>& socket, const std::string& address,
                                 std::optional<std::string> proof, Next next, Clock::time_point now = Clock::now());
    // Places taken.
    std::size_t size() const;
    // Whether `proof` holds its share of places.
    bool holdsShare(const std::string& proof) const;

private:
    struct Shared;

    // The place to close for a newcomer; none when every place is proven or its answer being made.
    Place* victim() const; // with shared_->lock held

    std::shared_ptr<Shared> shared_;
};

// One request's place. Given back by leave, or when it goes away.
class RequestPlaces::Place {
public:
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // The connection waits on its peer, for its body or a WebSocket's first message: while
    // unproven it may be closed to make room.
    void awaitPeer(Clock::time_point now = Clock::now());
    // Its answer is being made: it is not closed to make room.
    void answer();
    // Its answer is being sent: while unproven it may be closed to make room, as its peer may take
    // the answer as slowly as it likes.
    void send(Clock::time_point now = Clock::now());
    // The peer proved itself after its head: the place counts under `proof` and is kept from now on.
    // False when the proof holds its share of places already: then the place stays as it was,
    // unproven, the closing is heard, and the caller lets the connection go.
    bool prove(std::string proof);
    // Gives the place back; later calls do nothing.
    void leave();

private:
    friend class RequestPlaces;
    Place(std::shared_ptr<Shared> shared, std::shared_ptr<Socket> socket, std::string address,
          std::optional<std::string> proof, Next next, Clock::time_point now);

    // Counts the place in or out; with the shared lock held.
    void count(int by);
    // Enters `next` from `now` on.
    void turnTo(Next next, Clock::time_point now);

    const std::shared_ptr<Shared> shared_;
    const std::shared_ptr<Socket> socket_;
    const std::string address_;
    // The fields below are guarded by the shared lock.
    std::optional<std::string> proof_;
    Next state_;
    Clock::time_point since_;
    bool counted_ = false;
    std::list<Place*>::iterator self_;
    // Set once leave has given the place back for good, so that the place going away after it does not
    // take the lock every accepting thread shares again.
    std::atomic<bool> left_{false};
};

} // namespace vantle
