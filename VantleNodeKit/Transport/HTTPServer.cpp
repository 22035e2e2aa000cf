#include "VantleNodeKit/Transport/HTTPServer.h"

#include "Platform/SocketError.h"
#include "Platform/NodeLog.h"
#include "VantleNodeKit/Transport/BodyBudget.h"
#include "VantleNodeKit/Transport/HTTPRequestReader.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace vantle {
namespace {

// Room for connections the kernel completed before an accepting thread took them: a flood of
// them must not make a real client's connection wait for the kernel's retry.
constexpr int backlog = 1024;

const std::string invalidRequest = "잘못된 요청";
const std::string bodyTooLarge = "요청 본문이 너무 커요";
const std::string overBudget = "지금은 요청이 몰려 있어요. 잠시 뒤에 다시 보내 주세요";

// accept failures that mean the process or the system has no descriptors, buffers or
// memory left (the last keeps its system number: it has no Winsock counterpart).
bool isExhaustion(const SocketError& error) {
    return error.code() == 10024 || error.code() == 10055 || error.code() == ENOMEM;
}

} // namespace

// What the accepting and connection threads share; it outlives the server while a
// connection thread still runs.
struct HTTPServer::Shared {
    Shared(std::weak_ptr<HTTPServerOwner> owner, Limits limits)
        : owner(std::move(owner)), limits(limits), budget(BodyBudget::make(limits.bodyBudget)) {}

    const std::weak_ptr<HTTPServerOwner> owner;
    const Limits limits;
    const std::shared_ptr<BodyBudget> budget;
    AdmissionReport report{NodeLog::warning, limits.reportPeriod};
    RequestPlaces places{{limits.maxConnections, limits.placesPerProof},
                         [this](const std::string& address) { report.note(AdmissionReport::Reason::madeRoom, address); }};
    // Connection threads serving a request, whether or not it still has its place.
    std::atomic<std::size_t> connections{0};
    std::mutex lock;
    std::shared_ptr<Socket> listener; // guarded by lock; let go of by stop
    // Set by start before any thread that reads it runs; kept after stop, its connections closed.
    std::shared_ptr<PendingHeads> heads;
    // Set under lock; read without it by every accepting thread on each round, which a lock
    // shared by all of them would make them queue for.
    std::atomic<bool> stopped{false};
    ConnectionThreads threads;

    std::shared_ptr<RequestPlaces::Place> enter(const PendingHeads::Arrived& arrived) {
        const HTTPRequestParser::HeadResult& head = arrived.head;
        // A request whose rest was awaited has all it needs: its thread does not wait on its peer.
        const bool readsBody = head.status == HTTPRequestParser::Status::complete && !arrived.admission->answer &&
                               (head.head.chunked || head.head.contentLength > 0) && !arrived.restAwaited;
        return places.enter(arrived.socket, arrived.socket->remoteAddress().value_or(""), arrived.admission->proof,
                            readsBody ? RequestPlaces::Next::awaitPeer : RequestPlaces::Next::answer);
    }

    void leave(RequestPlaces::Place& place) {
        place.leave();
        --connections;
        if (heads->holdsAny()) {
            heads->wake();
        }
    }
};

HTTPServer::HTTPServer(std::string host, std::uint16_t port, std::weak_ptr<HTTPServerOwner> owner)
    : HTTPServer(std::move(host), port, std::move(owner), Limits{}) {}

HTTPServer::HTTPServer(std::string host, std::uint16_t port, std::weak_ptr<HTTPServerOwner> owner, Limits limits)
    : host_(std::move(host)), port_(port), shared_(std::make_shared<Shared>(std::move(owner), limits)) {}

HTTPServer::~HTTPServer() {
    stop();
}

std::uint16_t HTTPServer::start(const BeforeAccepting& beforeAccepting) {
    std::shared_ptr<Socket> listener = Socket::bind(host_, port_, Socket::Waiting::no);
    // Listening before the owner hears the port, so that a client it tells at once is queued by
    // the system rather than refused; nothing is accepted, so nothing answered, until it has heard.
    listener->listen(backlog);
    if (beforeAccepting) {
        beforeAccepting(listener->localPort());
    }
    auto pending = std::make_shared<PendingHeads>(
        PendingHeads::Limits{shared_->limits.maxPending, shared_->limits.headDeadline}, *listener,
        shared_->limits.acceptingThreads, shared_->report);
    std::lock_guard guard(shared_->lock);
    shared_->listener = listener;
    shared_->heads = pending;
    for (std::size_t i = 0; i < std::max<std::size_t>(shared_->limits.acceptingThreads, 1); ++i) {
        loops_.emplace_back([shared = shared_, listener, pending, &watcher = pending->watcher(i)] {
            acceptLoop(shared, *listener, *pending, watcher);
        });
    }
    return listener->localPort();
}

void HTTPServer::stop() {
    std::shared_ptr<Socket> listener;
    std::vector<std::thread> loops;
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->stopped.exchange(true) || !shared_->listener) {
            return;
        }
        listener = std::move(shared_->listener);
        loops.swap(loops_);
    }
    shared_->heads->wake();
    for (std::thread& loop : loops) {
        loop.join();
    }
    shared_->heads->closeAll(); // connections without a place
    listener.reset();           // the last holder: the port is free
    shared_->threads.stop();
}

std::size_t HTTPServer::openConnections() const {
    return shared_->connections.load();
}

std::size_t HTTPServer::pendingConnections() const {
    std::lock_guard guard(shared_->lock);
    return shared_->heads ? shared_->heads->size() : 0;
}

void HTTPServer::acceptLoop(const std::shared_ptr<Shared>& shared, Socket& listener, PendingHeads& pending,
                            PendingHeads::Watcher& watcher) {
    while (!shared->stopped) {
        PendingHeads::Events& events = watcher.wait();
        if (pending.holdsAny()) {
            admitHeld(shared, pending);
        }
        if (events.listenerReadable) {
            acceptOne(shared, listener, pending, watcher);
        }
        for (PendingHeads::Arrived& arrived : events.arrived) {
            admit(shared, pending, watcher, std::move(arrived));
        }
        shared->report.flush();
    }
}

void HTTPServer::acceptOne(const std::shared_ptr<Shared>& shared, Socket& listener, PendingHeads& pending,
                           PendingHeads::Watcher& watcher) {
    std::shared_ptr<Socket> socket;
    try {
        socket = listener.accept();
    } catch (const SocketError& error) {
        if (isExhaustion(error)) {
            std::this_thread::sleep_for(exhaustionPause);
        }
        return;
    }
    if (!socket) {
        return; // taken by another thread
    }
    socket->setSendTimeout(shared->limits.sendTimeout);
    std::optional<PendingHeads::Arrived> arrived = watcher.add(socket, std::chrono::steady_clock::now());
    if (arrived) {
        admit(shared, pending, watcher, std::move(*arrived));
    }
}

void HTTPServer::admit(const std::shared_ptr<Shared>& shared, PendingHeads& pending, PendingHeads::Watcher& watcher,
                       PendingHeads::Arrived arrived) {
    if (!arrived.admission) {
        judge(shared, arrived);
    }
    if (!arrived.restAwaited) {
        if (std::optional<RequestRest> rest = restToAwait(shared, arrived)) {
            if (!awaitRest(shared, watcher, arrived, std::move(*rest))) {
                return;
            }
        }
    }
    std::shared_ptr<RequestPlaces::Place> place = shared->enter(arrived);
    if (!place) {
        pending.hold(std::move(arrived));
        // A place given back before the connection was held woke no one: try the held again.
        admitHeld(shared, pending);
        return;
    }
    serveEntered(shared, std::move(arrived), std::move(place));
}

void HTTPServer::admitHeld(const std::shared_ptr<Shared>& shared, PendingHeads& pending) {
    std::vector<std::shared_ptr<RequestPlaces::Place>> places;
    std::vector<PendingHeads::Arrived> entered = pending.takeHeld([&](const PendingHeads::Arrived& held) {
        places.push_back(shared->enter(held));
        if (!places.back()) {
            places.pop_back();
            return false;
        }
        return true;
    });
    for (std::size_t i = 0; i < entered.size(); ++i) {
        serveEntered(shared, std::move(entered[i]), std::move(places[i]));
    }
}

void HTTPServer::judge(const std::shared_ptr<Shared>& shared, PendingHeads::Arrived& arrived) {
    arrived.admission.emplace();
    if (arrived.head.status != HTTPRequestParser::Status::complete) {
        return; // answered 400, unproven
    }
    HTTPRequestParser::Head& head = arrived.head.head;
    // The body's reader still looks at the head's fields; without a body they can be moved.
    arrived.request = head.chunked || head.contentLength > 0 ? Request::from(head.request)
                                                             : Request::from(std::move(head.request));
    try {
        if (const std::shared_ptr<HTTPServerOwner> owner = shared->owner.lock()) {
            arrived.admission = owner->admit(*arrived.request, arrived.socket->remoteAddress());
            return;
        }
    } catch (const std::exception&) {
    }
    // Without a judgement, the owner having failed or gone, no body is read: the answer is 500 at once.
    arrived.admission = RequestAdmission::refused(HTTPConnection::unanswered());
}

std::optional<RequestRest> HTTPServer::restToAwait(const std::shared_ptr<Shared>& shared,
                                                   const PendingHeads::Arrived& arrived) {
    const RequestAdmission& admission = *arrived.admission;
    if (arrived.head.status != HTTPRequestParser::Status::complete || admission.answer || admission.proof) {
        return std::nullopt;
    }
    const HTTPRequestParser::Head& head = arrived.head.head;
    if (head.chunked || head.contentLength > 0) {
        if (admission.maxBody > shared->limits.smallBody) {
            return std::nullopt; // read on the request's thread, which may give its place away meanwhile
        }
        return RequestRest::body(head, admission.maxBody);
    }
    if (admission.firstMessage && WebSocket::handshakeAnswer(*arrived.request)) {
        return RequestRest::firstMessage(admission.firstMessage->maxBytes);
    }
    return std::nullopt;
}

bool HTTPServer::awaitRest(const std::shared_ptr<Shared>& shared, PendingHeads::Watcher& watcher,
                           PendingHeads::Arrived& arrived, RequestRest rest) {
    arrived.restAwaited = true;
    const auto now = std::chrono::steady_clock::now();
    auto deadline = now + shared->limits.bodyDeadline;
    if (rest.isFirstMessage()) {
        // A fresh connection takes the short answer whole at once; one that does not is no client.
        const std::string answer = *WebSocket::handshakeAnswer(*arrived.request);
        try {
            if (arrived.socket->writeWithoutWaiting(answer) < answer.size()) {
                arrived.socket->close();
                return false;
            }
        } catch (const SocketError&) {
            arrived.socket->close();
            return false;
        }
        arrived.upgraded = true;
        deadline = now + arrived.admission->firstMessage->deadline;
    }
    switch (rest.take(std::string_view(arrived.bytes).substr(arrived.head.head.size))) {
    case RequestRest::Progress::awaiting:
        watcher.awaitRest(std::move(arrived), std::move(rest), deadline);
        return false;
    case RequestRest::Progress::overflowed:
        arrived.socket->close();
        shared->report.note(AdmissionReport::Reason::restOverflowed, arrived.socket->remoteAddress().value_or(""));
        return false;
    case RequestRest::Progress::whole:
        break;
    }
    return true;
}

void HTTPServer::serveEntered(const std::shared_ptr<Shared>& shared, PendingHeads::Arrived arrived,
                              std::shared_ptr<RequestPlaces::Place> place) {
    ++shared->connections;
    const std::shared_ptr<Socket> socket = arrived.socket;
    ConnectionThreads::Job rest = answerAtOnce(shared, arrived, place);
    if (!rest) {
        shared->leave(*place);
        return;
    }
    bool started = shared->threads.run([shared, rest = std::move(rest), place] {
        rest();
        shared->leave(*place);
    });
    if (!started) {
        shared->leave(*place);
        socket->close();
    }
}

ConnectionThreads::Job HTTPServer::answerAtOnce(const std::shared_ptr<Shared>& shared,
                                                PendingHeads::Arrived& arrived,
                                                const std::shared_ptr<RequestPlaces::Place>& place) {
    const HTTPRequestParser::HeadResult& head = arrived.head;
    const RequestAdmission& admission = *arrived.admission;
    if (head.status != HTTPRequestParser::Status::complete || head.head.chunked || head.head.contentLength > 0 ||
        arrived.upgraded) {
        return [shared, arrived = std::move(arrived), place]() mutable { serve(shared, arrived, place); };
    }
    auto connection = std::make_shared<HTTPConnection>(arrived.socket, place);
    std::optional<Response> answer = admission.answer;
    if (!answer) {
        try {
            if (const std::shared_ptr<HTTPServerOwner> owner = shared->owner.lock()) {
                answer = owner->answerAtOnce(*arrived.request, admission.route);
            }
        } catch (const std::exception&) {
            return [connection] {
                connection->finish();
                connection->closeAfterAnswer(HTTPConnection::RequestRead::whole);
            };
        }
    }
    if (!answer || answer->file) {
        return [shared, connection, request = std::move(*arrived.request), route = admission.route] {
            handle(shared, connection, request, route);
        };
    }
    std::string rest = connection->respondWithoutWaiting(*answer);
    // A client that said this request is its last sends nothing after it, so the look for more, one of
    // the few system calls such an answer makes, is left out.
    if (rest.empty() && (head.head.lastRequest || connection->sentNothingMore())) {
        return nullptr; // the socket's last holder lets go of it on the way out, which closes it
    }
    return [connection, rest = std::move(rest)] {
        connection->sendRest(rest);
        connection->closeAfterAnswer(HTTPConnection::RequestRead::whole);
    };
}

void HTTPServer::serve(const std::shared_ptr<Shared>& shared, PendingHeads::Arrived& arrived,
                       const std::shared_ptr<RequestPlaces::Place>& place) {
    auto connection = std::make_shared<HTTPConnection>(arrived.socket, place);
    if (arrived.head.status != HTTPRequestParser::Status::complete) {
        connection->respond(Response::text(invalidRequest, 400));
        connection->closeAfterAnswer(HTTPConnection::RequestRead::unfinished);
        return;
    }
    const HTTPRequestParser::Head& head = arrived.head.head;
    const RequestAdmission& admission = *arrived.admission;
    Request& request = *arrived.request;
    const bool bodyFollows = head.chunked || head.contentLength > 0;
    if (arrived.upgraded) {
        connection->upgraded(arrived.bytes.substr(head.size));
        place->answer();
        handle(shared, connection, request, admission.route);
        return;
    }
    if (admission.answer) {
        connection->respond(*admission.answer);
        connection->closeAfterAnswer(bodyFollows ? HTTPConnection::RequestRead::unfinished
                                                 : HTTPConnection::RequestRead::whole);
        return;
    }
    HTTPRequestReader::Result read =
        HTTPRequestReader::readBody(*arrived.socket, head, std::move(arrived.bytes), admission.maxBody,
                                    *shared->budget, arrived.accepted + shared->limits.requestDeadline);
    const BodyBudget::Lease lease = std::move(read.lease); // given back once the body below is freed
    place->answer();
    switch (read.outcome) {
    case HTTPRequestReader::Outcome::ended:
        arrived.socket->close();
        return;
    case HTTPRequestReader::Outcome::invalid:
        connection->respond(Response::text(invalidRequest, 400));
        break;
    case HTTPRequestReader::Outcome::tooLarge:
        connection->respond(Response::text(bodyTooLarge, 413));
        break;
    case HTTPRequestReader::Outcome::overBudget:
        connection->respond(Response::text(overBudget, 503));
        break;
    case HTTPRequestReader::Outcome::complete:
        request.body = std::move(read.body);
        handle(shared, connection, request, admission.route);
        return;
    }
    connection->closeAfterAnswer(HTTPConnection::RequestRead::unfinished);
}

void HTTPServer::handle(const std::shared_ptr<Shared>& shared, const std::shared_ptr<HTTPConnection>& connection,
                        const Request& request, int route) {
    try {
        if (const std::shared_ptr<HTTPServerOwner> owner = shared->owner.lock()) {
            owner->serve(connection, request, route);
        }
    } catch (const std::exception&) {
        // A failing owner leaves the request unanswered, which finish answers 500.
    }
    connection->finish();
    connection->closeAfterAnswer(HTTPConnection::RequestRead::whole);
}

} // namespace vantle
