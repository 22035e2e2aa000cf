#pragma once

#include "Platform/Socket.h"
#include "Platform/SocketPoller.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantle {

// Connections that have not yet sent their whole request head, all watched by one thread:
// each costs a descriptor and the bytes it sent, never a thread, so a crowd of peers that
// connect and send nothing holds no more than that. A real client sends its head at once
// and leaves at once; to keep room for it, an address with too many heads pending loses its
// oldest, and so does the whole set when it is full. A head must arrive whole within the
// head deadline. One thread waits for the heads and accepts connections; other threads that
// accept on the same listener hand it the connections it is to watch.
//
// A connection whose head arrived while the server had no place for it is held here too,
// under the same limits and deadline, until a place frees.
class PendingHeads {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t perAddress = 16;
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
    PendingHeads(Limits limits, const std::shared_ptr<Socket>& listener);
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
    // meanwhile, and it waits as a head does: it counts among its address's, gives way when it
    // is the oldest, and is closed at the head deadline counted from its acceptance.
    void hold(Arrived arrived);
    // Hands back, oldest first, the held connections that `enter` admits; the others stay.
    std::vector<Arrived> takeHeld(const std::function<bool(const std::string& address)>& enter);
    bool holdsAny() const { return held_ > 0; }
    // Connections waiting for their head or held; asked on the waiting thread.
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<Socket> socket;
        std::string bytes;
        Clock::time_point accepted;
        std::list<int>::iterator inArrivals;
        std::list<int>::iterator inAddress;
        // The whole head of a held connection; none while the head is awaited.
        std::optional<HTTPRequestParser::HeadResult> head;
        // How far the bytes have been searched for the head's end.
        HTTPRequestParser::HeadSearch search = {};
    };

    // Closes the connection that has waited longest; false when none waits.
    bool evictOldest();
    void closeExpired(Clock::time_point now);
    // The oldest head's deadline; none when no head is awaited.
    std::optional<Clock::time_point> firstDeadline() const;
    // Reads what the connection sent; its head when that is now whole (or can never be).
    std::optional<Arrived> readFrom(int descriptor);
    // Starts watching a connection whose head is not whole yet.
    void watchHead(std::shared_ptr<Socket> socket, std::string bytes, Clock::time_point now);
    // Makes room for one more connection from the address and keeps the entry in the order of
    // acceptance.
    void insert(int descriptor, Entry entry);
    Entry take(int descriptor);
    void drop(int descriptor);

    const Limits limits_;
    SocketPoller poller_;
    const int listenerDescriptor_;
    std::mutex handedOverLock_;
    std::deque<Arrived> handedOver_; // guarded by handedOverLock_; taken by the next wait
    std::unordered_map<int, Entry> entries_;
    std::list<int> arrivals_; // oldest first
    std::unordered_map<std::string, std::list<int>> byAddress_;
    std::size_t held_ = 0;
};

} // namespace vantle
