#pragma once

#include "Platform/Socket.h"
#include "Platform/SocketPoller.h"
#include "VantleNodeKit/Transport/AdmissionReport.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/RequestAdmission.h"
#include "VantleNodeKit/Transport/RequestRest.h"

#include <chrono>
#include <cstddef>
#include <deque>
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

// Connections that have not yet sent their whole request head, all watched by one thread:
// each costs a descriptor and the bytes it sent, never a thread, so a crowd of peers that
// connect and send nothing holds no more than that. A real client sends its head at once
// and leaves at once; to keep room for it, when the whole set is full the address with the most
// connections awaited loses its oldest: a crowd churning connections from many addresses closes its
// own, not a slow phone's that is about to send its head. There is no cap per address below
// that: every client of a PC, or behind one router, shares one address, and many of them may
// connect at once before any head arrives. A head must arrive whole within the head deadline. One
// thread waits for the heads and accepts connections; other threads that accept on the same
// listener hand it the connections it is to watch.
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

    // A connection whose head arrived, or whose bytes can never make one.
    struct Arrived {
        std::shared_ptr<Socket> socket;
        HTTPRequestParser::HeadResult head;
        // Every byte read so far, the head first.
        std::string bytes;
        Clock::time_point accepted;
        // What the server made of a whole head once it judged it: the request and what it earns.
        std::optional<HTTPServerRequest> request = std::nullopt;
        std::optional<RequestAdmission> admission = std::nullopt;
        // The rest the request needed after its head was awaited here: it is whole now, or can never be.
        bool restAwaited = false;
        // Its WebSocket handshake was answered; the bytes after the head are the WebSocket's.
        bool upgraded = false;
    };

    struct Events {
        bool listenerReadable = false;
        // Heads that arrived whole, and requests whose awaited rest arrived.
        std::vector<Arrived> arrived;
    };

    // Which thread accepted a connection.
    enum class AcceptedOn { waitingThread, anotherThread };

    // Also watches `listener` for connections to accept, ahead of the pollers of other threads
    // that watch it later. Throws SocketError when the system has no poller or wake descriptor
    // left to give.
    PendingHeads(Limits limits, const std::shared_ptr<Socket>& listener, AdmissionReport& report);
    ~PendingHeads();
    PendingHeads(const PendingHeads&) = delete;
    PendingHeads& operator=(const PendingHeads&) = delete;

    // Takes a fresh connection accepted at `now`: its head when that arrived whole already,
    // else it is watched until it does, from the waiting thread's next round when another
    // thread accepted it. A client sends its head as soon as it connects, so most heads are
    // here by the time their connection is accepted.
    std::optional<Arrived> add(std::shared_ptr<Socket> socket, Clock::time_point now, AcceptedOn thread);
    // Hands a connection accepted on another thread to the waiting thread: watched for its head
    // when that is not whole, else returned by the next wait as if it had just arrived.
    void handOver(Arrived connection);
    // Waits until a connection or bytes arrive, a connection is handed over, the first deadline
    // passes or wake is called, reads what arrived and returns the heads and rests it completed;
    // connections that hung up or passed their deadline are closed on the way.
    Events wait();
    // Makes the wait running in another thread, or the next one, return at once.
    void wake();
    // Watches a connection whose head arrived for the rest of its request, until `rest` has it
    // or `deadline` passes; read on the waiting thread.
    void awaitRest(Arrived arrived, RequestRest rest, Clock::time_point deadline);
    // Keeps a connection whose request arrived until takeHeld lets it in. It is not read from
    // meanwhile. Held connections do not count among those awaited; past `total` of them the
    // oldest is closed, and each is closed at the head deadline counted from its acceptance, or
    // from the arrival of the rest it awaited.
    void hold(Arrived arrived, Clock::time_point now = Clock::now());
    // Hands back, oldest first, the held connections that `enter` admits; the others stay.
    std::vector<Arrived> takeHeld(const std::function<bool(const Arrived& held)>& enter);
    bool holdsAny() const { return !heldOrder_.empty(); }
    // Connections awaited or held; asked on the waiting thread.
    std::size_t size() const { return entries_.size(); }

private:
    enum class Awaits { head, rest, place };

    struct Entry {
        Arrived connection;
        Awaits awaits;
        Clock::time_point deadline;
        // Among the held, oldest first; only while it awaits a place.
        std::list<SystemHandle>::iterator inHeld;
        // Among its address's connections awaited; only while its head or rest is awaited.
        std::list<SystemHandle>::iterator inAddress;
        // How far the bytes have been searched for the head's end.
        HTTPRequestParser::HeadSearch search = {};
        std::optional<RequestRest> rest = std::nullopt;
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

    void closeExpired(Clock::time_point now);
    // The first deadline; none when nothing waits.
    std::optional<Clock::time_point> firstDeadline() const;
    // Reads what the connection sent; its request when the head, or the rest awaited, is now whole
    // (or can never be).
    std::optional<Arrived> readFrom(SystemHandle handle);
    std::optional<Arrived> readHead(SystemHandle handle, Entry& entry, std::string bytes);
    std::optional<Arrived> readRest(SystemHandle handle, Entry& entry, std::string bytes);
    // Starts watching a connection whose head is not whole yet.
    void watchHead(std::shared_ptr<Socket> socket, std::string bytes, Clock::time_point now);
    // Makes room for one more connection of its kind and files the entry.
    void insert(SystemHandle handle, Entry entry);
    // The address's crowd leaves the order, to come back by `rankCrowd` once changed.
    void unrankCrowd(const std::string& address);
    void rankCrowd(const std::string& address);
    Entry take(SystemHandle handle);
    // Closes a connection, telling the report why.
    void drop(SystemHandle handle, AdmissionReport::Reason reason);

    const Limits limits_;
    AdmissionReport& report_;
    SocketPoller poller_;
    const SystemHandle listener_;
    std::mutex handedOverLock_;
    std::deque<Arrived> handedOver_; // guarded by handedOverLock_; taken by the next wait
    std::unordered_map<SystemHandle, Entry> entries_;
    std::set<std::pair<Clock::time_point, SystemHandle>> deadlines_;
    std::list<SystemHandle> heldOrder_; // accepted first, first
    std::unordered_map<std::string, std::list<SystemHandle>> byAddress_; // awaited, accepted first, first
    std::set<Crowd, CrowdOrder> crowds_;
};

} // namespace vantle
