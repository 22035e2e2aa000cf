#pragma once

#include "Platform/Socket.h"
#include "Platform/SocketPoller.h"
#include "VantleNodeKit/Transport/AcceptedConnection.h"
#include "VantleNodeKit/Transport/AdmissionReport.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantle {

// Connections in the stages of their life that cost no thread (see ConnectionStage): awaiting their head,
// the rest of their request, or a place.
//
// Connections that have not yet sent their whole request head: each costs a descriptor and the
// bytes it sent, never a thread, so a crowd of peers that connect and send nothing holds no more
// than that. Each accepting thread watches the connections it accepted itself (see Watcher), so that
// no one thread bounds how fast heads are read, while the limits below hold for all of them together.
// A real client sends its head at once and leaves at once; to keep room for it, when the whole set
// is full the address with the most connections awaited, on whichever thread, loses its oldest: a
// crowd churning connections from many addresses closes its own, not a slow phone's that is about to
// send its head. There is no cap per address below that: every client of a PC, or behind one router,
// shares one address, and many of them may connect at once before any head arrives. A head must
// arrive whole within the head deadline.
//
// A stranger's request whose head arrived may be watched on for the rest it needs before a thread
// takes it, its small body or its WebSocket's first message (see RequestRest), under a deadline of
// its own; it counts among the connections awaited as a head does.
//
// A connection whose head arrived while the server had no place for it is held here too, apart
// from those awaited, until a place frees or its deadline passes. What is closed is told to the
// admission report.
class PendingHeads {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t total = 1024;
        std::chrono::milliseconds headDeadline{10'000};
    };

    struct Events {
        bool listenerReadable = false;
        // Connections whose head ended (still at the stage AwaitingHead, their head read), and those whose
        // awaited rest is whole now or can never be (at the stage AwaitingRest).
        std::vector<AcceptedConnection> arrived;
    };

    // Connections' deadlines in order, changed with the heads' lock held. The first of them is kept
    // apart too, for a wait to read without that lock.
    class Deadlines {
    public:
        void add(Clock::time_point deadline, SystemHandle handle);
        void remove(Clock::time_point deadline, SystemHandle handle);
        // The connection whose deadline comes first, when that passed by `now`.
        std::optional<SystemHandle> firstPassed(Clock::time_point now) const;
        // Read without the lock; none when no deadline is kept.
        std::optional<Clock::time_point> first() const;

    private:
        static constexpr Clock::rep none = Clock::duration::max().count();
        std::set<std::pair<Clock::time_point, SystemHandle>> ordered_;
        std::atomic<Clock::rep> first_{none};
    };

    // One accepting thread's watch: a poller of its own on the shared listener and on the
    // connections this thread accepted, which it reads and whose deadlines it keeps. Used by that
    // thread only; what it files counts among the heads' shared limits.
    class Watcher {
    public:
        Watcher(const Watcher&) = delete;
        Watcher& operator=(const Watcher&) = delete;

        // Takes a fresh connection accepted at `now`: when its head arrived whole already it comes back,
        // else it is watched until its head does, filed with the heads. A client sends its head as soon
        // as it connects, so most heads are here by the time their connection is accepted.
        std::optional<AcceptedConnection> add(const std::shared_ptr<Socket>& socket, Clock::time_point now);
        // Waits until a connection or bytes arrive, the first deadline of this watch or of the held
        // connections passes, or wake is called; reads what arrived and returns the heads and rests
        // it completed, kept until the next wait. Connections that hung up or passed their deadline
        // are closed on the way.
        Events& wait();
        // Watches a connection awaiting the rest of its request until its stage's rest has it or
        // `deadline` passes.
        void awaitRest(AcceptedConnection connection, Clock::time_point deadline);

    private:
        friend class PendingHeads;

        Watcher(PendingHeads& heads, const Socket& listener);

        // A connection this watch reads. While its head is awaited its bytes are kept here, with how far
        // they were searched for the head's end, so that a byte that does not end the head costs a read
        // and no taking of the lock every watch shares: a peer that sends its head a byte at a time then
        // makes the watches queue for nothing.
        struct Watched {
            std::shared_ptr<Socket> socket;
            struct Head {
                std::string bytes;
                HTTPRequestParser::HeadSearch search = {};
            };
            std::optional<Head> head; // none while the rest of the request is awaited
        };
        // What a read of one connection gave: its bytes, or none when the peer left.
        struct Read {
            SystemHandle handle;
            std::shared_ptr<Socket> socket;
            std::optional<std::string> bytes;
        };

        // The first deadline this watch keeps, or of the held connections; none when nothing waits.
        std::optional<Clock::time_point> firstDeadline() const;
        // Reads what a connection this watch still watches sent. Nothing when the connection has left
        // this watch, or when the bytes add to a head that has not ended yet.
        std::optional<Read> readFrom(SystemHandle handle);
        // Adds the bytes read to the head they belong to, unless the connection left this watch since;
        // the whole head, once it ended or can never end, to be filed with the heads.
        std::optional<std::string> growHead(const Read& read, std::string bytes);
        // Files the reads of a round with the heads, under one taking of the lock every watch shares,
        // and adds to the events the heads and rests they made whole (or that can never be).
        void fileReads();
        void watch(const std::shared_ptr<Socket>& socket, std::optional<Watched::Head> head);
        void unwatch(SystemHandle handle);

        PendingHeads& heads_;
        SocketPoller poller_;
        Deadlines deadlines_;
        // The connections of deadlines_ again, for this watch to find one it reads without that lock.
        // Left by a connection the moment it is taken from the heads, on whatever thread.
        std::mutex watchedLock_;
        std::unordered_map<SystemHandle, Watched> watched_; // guarded by watchedLock_
        // Kept from round to round, so that their room, a large block for arrivals, is taken once.
        Events events_;
        std::vector<Read> reads_;
    };

    // `watches` watches (at least one), each watching `listener` beside the others: a waiting
    // connection wakes one of them. Throws SocketError when the system has no poller or wake
    // descriptor left to give.
    PendingHeads(Limits limits, const Socket& listener, std::size_t watches, AdmissionReport& report);
    // Closes every connection awaited or held.
    ~PendingHeads();
    PendingHeads(const PendingHeads&) = delete;
    PendingHeads& operator=(const PendingHeads&) = delete;

    Watcher& watcher(std::size_t index) { return *watchers_.at(index); }
    // Makes the wait running in every watch, or the next one, return at once.
    void wake();
    // Closes every connection awaited or held; what a watch still reports is passed by.
    void closeAll();
    // Keeps a connection awaiting a place until takeHeld lets it in. It is not read from
    // meanwhile. Held connections do not count among those awaited; past `total` of them the
    // oldest is closed, and each is closed at the head deadline counted from when it began to
    // await its place.
    void hold(AcceptedConnection connection);
    // Hands back, oldest first, the held connections that `leaves` lets out of the hold (to their place, or
    // to be let go); the others stay.
    std::vector<AcceptedConnection>
    takeHeld(const std::function<bool(const AcceptedConnection& held)>& leaves);
    bool holdsAny() const { return held() > 0; }
    // Connections held, awaiting a place.
    std::size_t held() const { return held_.load(); }
    // Connections awaited or held.
    std::size_t size() const { return size_.load(); }

private:
    struct Entry {
        AcceptedConnection connection;
        Clock::time_point deadline;
        // The watch that reads it; none while it awaits a place.
        Watcher* watcher = nullptr;
        // Among the held, oldest first; only while it awaits a place.
        std::list<SystemHandle>::iterator inHeld = {};
        // Among its address's connections awaited; only while its head or rest is awaited.
        std::list<SystemHandle>::iterator inAddress = {};

        // Whether it is read by a watch, its head or rest awaited, rather than held for a place.
        bool awaited() const;
    };

    // The connections an address has awaited, ordered so that the last is the address to lose one
    // when the set is full: the one with the most, and of those the one whose oldest is oldest.
    struct Crowd {
        std::size_t size;
        Clock::time_point oldest;
        std::string address;
    };
    struct CrowdOrder {
        bool operator()(const Crowd& a, const Crowd& b) const {
            return std::tie(a.size, b.oldest, a.address) < std::tie(b.size, a.oldest, b.address);
        }
    };

    // With lock_ held, from here on.
    // Closes the connections of `watcher`, and those held, whose deadline passed.
    void closeExpired(Watcher& watcher, Clock::time_point now);
    // The connection, taken from the heads, whose rest arrived whole or can never be.
    std::optional<AcceptedConnection> readRest(SystemHandle handle, Entry& entry, std::string bytes);
    // Files a connection that `watcher` watches already, its head's bytes kept by that watch.
    void watchHead(Watcher& watcher, AcceptedConnection connection);
    // Makes room for one more connection of its kind and files the entry.
    void insert(SystemHandle handle, Entry entry);
    // The address's crowd leaves the order, to come back by `rankCrowd` once changed.
    void unrankCrowd(const std::string& address);
    void rankCrowd(const std::string& address);
    Deadlines& deadlinesOf(const Entry& entry);
    // Whether taking a connection awaited also takes it off its watch at once, or leaves that to its
    // own watch, which does it once it let go of the lock.
    enum class Unwatch { now, byItsWatch };
    Entry take(SystemHandle handle, Unwatch unwatch = Unwatch::now);
    // Ends a connection, telling the report why.
    void drop(SystemHandle handle, AdmissionReport::Reason reason);

    const Limits limits_;
    AdmissionReport& report_;
    const SystemHandle listener_;
    std::vector<std::unique_ptr<Watcher>> watchers_;
    std::mutex lock_;
    std::unordered_map<SystemHandle, Entry> entries_; // guarded by lock_
    Deadlines heldDeadlines_;
    std::list<SystemHandle> heldOrder_; // accepted first, first; guarded by lock_
    // Awaited, accepted first, first; guarded by lock_.
    std::unordered_map<std::string, std::list<SystemHandle>> byAddress_;
    std::set<Crowd, CrowdOrder> crowds_; // guarded by lock_
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> size_{0};
};

} // namespace vantle
