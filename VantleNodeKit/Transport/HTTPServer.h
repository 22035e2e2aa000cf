#pragma once

#include "Platform/Processors.h"
#include "VantleNodeKit/Transport/AcceptedConnection.h"
#include "VantleNodeKit/Transport/AdmissionReport.h"
#include "VantleNodeKit/Transport/ConnectionThreads.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServerOwner.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"
#include "VantleNodeKit/Transport/PendingHeads.h"
#include "VantleNodeKit/Transport/RequestAdmission.h"
#include "VantleNodeKit/Transport/RequestPlaces.h"
#include "VantleNodeKit/Transport/RequestRest.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantle {

// The node's HTTP/1.1 listener, each connection carrying one request; a connection's life goes through
// the stages ConnectionStage names, and ends in `end`. Several threads accept
// connections side by side, and each waits for the heads of those it accepted (see PendingHeads,
// whose limits hold for all of them together). A whole head is judged by the owner (see
// HTTPServerOwner), who says what body may be read and whether the peer proved itself. A
// stranger's small body, or the first message of a WebSocket the owner says proves itself with
// one, is awaited by the same thread, so that strangers who send slowly hold no thread; that thread
// asks the owner what the first message proves, and lets a WebSocket go there whose credential holds
// its share of places, so that a tab reconnecting in a loop costs no thread either. Then the
// request takes a place and goes to a thread of its own, which reads the body and has the owner
// serve it. After that the request is answered 500 unless the owner answered it or took the
// socket.
//
// A request without a body whose answer the owner has at hand is answered on the thread that
// accepted it or read its head instead, after its admission: handing a connection to a thread
// costs a wake-up and a task switch, more than such an answer itself. Those threads never wait
// on a peer: they send what the system takes at once, and the rest of a long answer, or a peer
// that sent more after its request, goes to a connection thread.
class HTTPServer {
public:
    using Request = HTTPServerRequest;
    using Response = HTTPServerResponse;

    // The most accepting threads chosen by default, however many processors the machine has.
    static constexpr std::size_t maxAcceptingThreads = 8;

    // Limits that keep misbehaving or hostile peers from exhausting the node or keeping
    // others out. Connections waiting for their head cost no thread: all together `maxPending`
    // of them, past which the oldest of the address holding the most gives way, and a head must
    // arrive whole within `headDeadline`. A whole head is judged by the owner, then served on a
    // thread in one of `maxConnections` places (see RequestPlaces): a request that proved itself
    // at its head keeps its place, one proof holding at most `placesPerProof`, while a stranger's
    // waiting for its body or its WebSocket's first message may give its place to a newcomer.
    // A request that finds no place waits among the heads, under their deadline, for one. A
    // connection's place is given back only after its thread has closed it, which on a busy
    // machine can be well after the peer read its answer and sent its next request. The whole
    // request must arrive within `requestDeadline`. An unproven body of at most `smallBody` bytes is
    // read before the request takes a place, and must arrive within `bodyDeadline` of its head.
    // The bodies being read share `bodyBudget` bytes. An answer whose piece the peer has not
    // taken within the send time limit is abandoned. `acceptingThreads` (at least one) answer
    // connections side by side, so that a short answer on one core does not wait behind
    // another's; by default three for every four processors the node may run on, and at least two.
    // The more threads take turns at a lone client's connections, the more often the system wakes
    // one on the client's own processor, which answers it sooner; past that share each thread adds
    // more waking of idle threads and waiting on the shared locks than answering when many clients
    // come at once, and the node leaves the other processors to the PC's own work and to the
    // clients on it. What admission closes is told to the log at most once every `reportPeriod`.
    struct Limits {
        std::size_t maxConnections = 256;
        std::size_t placesPerProof = 64;
        std::size_t maxPending = 1024;
        std::chrono::milliseconds headDeadline{10'000};
        std::chrono::milliseconds requestDeadline{60'000};
        std::size_t smallBody = 64 * 1024;
        std::chrono::milliseconds bodyDeadline{10'000};
        std::size_t bodyBudget = 256u << 20;
        std::chrono::milliseconds sendTimeout = Socket::sendStallLimit;
        std::size_t acceptingThreads =
            std::clamp<std::size_t>(Processors::available() * 3 / 4, 2, maxAcceptingThreads);
        std::chrono::milliseconds reportPeriod = AdmissionReport::defaultPeriod;
    };

    // After accept fails for lack of descriptors its thread pauses this long: the listener
    // stays readable, so retrying at once would spin a core.
    static constexpr std::chrono::milliseconds exhaustionPause{100};

    // The server holds its owner weakly, since an owner usually holds its server: a request that
    // comes when the owner is gone is answered 500.
    HTTPServer(std::string host, std::uint16_t port, std::weak_ptr<HTTPServerOwner> owner);
    HTTPServer(std::string host, std::uint16_t port, std::weak_ptr<HTTPServerOwner> owner, Limits limits);
    // Stops accepting; connections being served run to their end.
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Runs once the listener listens on its port and before any connection is accepted: a client
    // that connects meanwhile waits in the system's queue.
    using BeforeAccepting = std::function<void(std::uint16_t port)>;

    // Listens and starts accepting; returns the bound port. Throws SocketError.
    std::uint16_t start(const BeforeAccepting& beforeAccepting = nullptr);
    // Ends accepting at once, waking the threads from their waits, and waits for them; the port
    // is free again when this returns, and connections without a place are closed.
    void stop();
    // Connections past their head whose threads are still running, including those that gave
    // their place to a newcomer and are being closed.
    std::size_t openConnections() const;
    // Connections still waiting for their head, or with their head for a place.
    std::size_t pendingConnections() const;
    // Of those, the connections that have all they need before a place and wait for one.
    std::size_t connectionsAwaitingAPlace() const;

private:
    struct Shared;

    // Accepts connections and waits for their heads until the server stops.
    static void acceptLoop(const std::shared_ptr<Shared>& shared, Socket& listener, PendingHeads& pending,
                           PendingHeads::Watcher& watcher);
    // Accepts one waiting connection and admits it when its head came with it. One a round: other
    // connections waiting with it are left to the other accepting threads, which the listener wakes
    // meanwhile, instead of being answered one after another by this one behind a slow answer; and
    // a round needs no failed accept to find the listener empty, which takes the listener's lock in
    // the system that every accepting thread contends for.
    static void acceptOne(const std::shared_ptr<Shared>& shared, Socket& listener, PendingHeads& pending,
                          PendingHeads::Watcher& watcher);
    // What is left to do for a connection in its place on a thread of its own.
    using Service = std::function<void(AcceptedConnection& connection)>;

    // Takes a connection whose head arrived, or whose awaited rest did, on to its next stage: to await
    // its rest, or to a place when one is free or can be made for it, else to the pending heads to
    // await one.
    static void admit(const std::shared_ptr<Shared>& shared, PendingHeads& pending,
                      PendingHeads::Watcher& watcher, AcceptedConnection connection);
    // Judges a connection whose head arrived and gives it its next stage; whether it goes on now, rather
    // than awaiting its rest on this thread or having ended.
    static bool afterHead(const std::shared_ptr<Shared>& shared, PendingHeads::Watcher& watcher,
                          AcceptedConnection& connection);
    // Serves the held connections for which a place is free now.
    static void admitHeld(const std::shared_ptr<Shared>& shared, PendingHeads& pending);
    // Builds the request from its head and asks the owner what it earns.
    static void judge(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection);
    // The rest of the request to await without a thread before it takes a place: a stranger's small
    // body, or the first message of a WebSocket whose handshake this answers (after the small body the
    // handshake carried, if any). Nothing when the request goes on as it is.
    static std::optional<RequestRest> restToAwait(const std::shared_ptr<Shared>& shared,
                                                  const AcceptedConnection& connection);
    // Awaits the rest its stage names on this accepting thread unless it is here already; whether the
    // request goes on now.
    static bool awaitRest(const std::shared_ptr<Shared>& shared, PendingHeads::Watcher& watcher,
                          AcceptedConnection& connection);
    // What the WebSocket's first message proves, as its owner judges it; nothing when it proves nothing.
    static std::optional<HTTPServerOwner::MessageProof> proofIn(const std::shared_ptr<Shared>& shared,
                                                                const AcceptedConnection& connection,
                                                                const RequestRest& rest);
    // Whether a connection that finds no place is a WebSocket whose first message proved a credential that
    // holds its share of places: it is let go rather than wait for one.
    static bool holdsItsShare(const std::shared_ptr<Shared>& shared, const AcceptedConnection& connection);
    // Tells such a WebSocket why, and closes it unserved: nothing it sent is done, and it never costs a
    // thread.
    static void letGoOverShare(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection);
    // Serves a connection that has entered its place, which it gives back when it ends.
    static void serveEntered(const std::shared_ptr<Shared>& shared, AcceptedConnection connection,
                             std::shared_ptr<RequestPlaces::Place> place);
    // Ends a connection the server took, in whatever stage (see AcceptedConnection::end), and counts a
    // place given back, which held connections may take.
    static void end(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection,
                    std::optional<AdmissionReport::Reason> why = std::nullopt);
    // Answers the request on the accepting thread when it can; returns what is left to do on
    // a connection thread (nothing when the connection is done).
    static Service answerAtOnce(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection);
    static void serve(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection);
    // Has the owner serve a request read whole and closes the connection once it is answered.
    static void handle(const std::shared_ptr<Shared>& shared,
                       const std::shared_ptr<HTTPConnection>& connection, const Request& request, int route);

    std::string host_;
    std::uint16_t port_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> loops_; // guarded by shared_->lock
};

} // namespace vantle
