#pragma once

#include "Platform/Socket.h"
#include "Platform/SocketPoller.h"
#include "VantleNodeKit/Transport/AdmissionReport.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/RequestAdmission.h"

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
#include <vector>

namespace vantle {

// Connections that have not yet sent their whole request head, all watched by one thread:
// each costs a descriptor and the bytes it sent, never a thread, so a crowd of peers that
// connect and send nothing holds no more than that. A real client sends its head at once
// and leaves at once; to keep room for it, when the whole set is full the address with the most
// heads pending loses its oldest: a crowd churning connections from many addresses closes its
// own, not a slow phone's that is about to send its head. There is no cap per address below
// that: every client of a PC, or behind one router, shares one address, and many of them may
// connect at once before any head arrives. A head must arrive whole within the head deadline. One thread waits for the
// heads and accepts connections; other threads that accept on the same listener hand it the
// connections it is to watch.
//
// A connection whose head arrived while the server had no place for it is held here too, apart
// from the heads awaited, until a place frees or its head deadline passes. What is closed is
// told to the admission report.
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
    };

    struct Events {
        bool listenerReadable = false;
        std::vector<Arrived> heads;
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
    // Waits until a connection or bytes arrive, a connection is handed over, the oldest head's
    // deadline passes or wake is called, reads what arrived and returns the heads it completed;
    // connections that hung up or passed the head deadline are closed on the way.
    Events wait();
    // Makes the wait running in another thread, or the next one, return at once.
    void wake();
    // Keeps a connection whose head arrived until takeHeld lets it in. It is not read from
    // meanwhile. Held connections do not count among the heads awaited; past `total` of them the
    // oldest is closed, and each is closed at the head deadline counted from its acceptance.
    void hold(Arrived arrived);
    // Hands back, oldest first, the held connections that `enter` admits; the others stay.
    std::vector<Arrived> takeHeld(const std::function<bool(const Arrived& held)>& enter);
    bool holdsAny() const { return held_ > 0; }
    // Connections waiting for their head or held; asked on the waiting thread.
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Arrived connection;
        bool held = false;
        std::list<SystemHandle>::iterator inArrivals;
        // Among its address's heads awaited; only while the head is awaited.
        std::list<SystemHandle>::iterator inAddress;
        // How far the bytes have been searched for the head's end.
        HTTPRequestParser::HeadSearch search = {};
    };

    // The heads an address has pending, ordered so that the last is the address to lose one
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
    // The oldest deadline; none when nothing waits.
    std::optional<Clock::time_point> firstDeadline() const;
    // Reads what the connection sent; its head when that is now whole (or can never be).
    std::optional<Arrived> readFrom(SystemHandle descriptor);
    // Starts watching a connection whose head is not whole yet.
    void watchHead(std::shared_ptr<Socket> socket, std::string bytes, Clock::time_point now);
    // Makes room for one more connection of its kind and keeps the entry in the order of acceptance.
    void insert(SystemHandle descriptor, Entry entry);
    // The address's crowd leaves the order, to come back by `rankCrowd` once changed.
    void unrankCrowd(const std::string& address);
    void rankCrowd(const std::string& address);
    Entry take(SystemHandle descriptor);
    // Closes a connection, telling the report why.
    void drop(SystemHandle descriptor, AdmissionReport::Reason reason);

    const Limits limits_;
    AdmissionReport& report_;
    SocketPoller poller_;
    const SystemHandle listenerDescriptor_;
    std::mutex handedOverLock_;
    std::deque<Arrived> handedOver_; // guarded by handedOverLock_; taken by the next wait
    std::unordered_map<SystemHandle, Entry> entries_;
    std::list<SystemHandle> arrivals_;                                   // oldest first, held or not
    std::unordered_map<std::string, std::list<SystemHandle>> byAddress_; // heads awaited, oldest first
    std::set<Crowd, CrowdOrder> crowds_;
    std::size_t held_ = 0;
};

} // namespace vantle
