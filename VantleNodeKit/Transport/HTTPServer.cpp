#include "VantleNodeKit/Transport/HTTPServer.h"

#include "Platform/NodeLog.h"
#include "Platform/SocketError.h"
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
    AdmissionReport report{NodeLog::info, limits.reportPeriod};
    RequestPlaces places{
        {limits.maxConnections, limits.placesPerProof},
        [this](AdmissionReport::Reason why, const std::string& address) { report.note(why, address); }};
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

    std::shared_ptr<RequestPlaces::Place> enter(const AcceptedConnection& connection) {
        const bool readsBody = std::get<ConnectionStage::AwaitingPlace>(connection.stage.now).then ==
                               ConnectionStage::Task::readBody;
        return places.enter(connection.socket, connection.socket->remoteAddress().value_or(""),
                            connection.admission->proof,
                            readsBody ? RequestPlaces::Next::awaitPeer : RequestPlaces::Next::answer);
    }
};

HTTPServer::HTTPServer(std::string host, std::uint16_t port, std::weak_ptr<HTTPServerOwner> owner)
    : HTTPServer(std::move(host), port, std::move(owner), Limits{}) {}

HTTPServer::HTTPServer(std::string host, std::uint16_t port, std::weak_ptr<HTTPServerOwner> owner,
                       Limits limits)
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

std::size_t HTTPServer::connectionsAwaitingAPlace() const {
    std::lock_guard guard(shared_->lock);
    return shared_->heads ? shared_->heads->held() : 0;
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
        for (AcceptedConnection& arrived : events.arrived) {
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
    std::optional<AcceptedConnection> arrived = watcher.add(socket, std::chrono::steady_clock::now());
    if (arrived) {
        admit(shared, pending, watcher, std::move(*arrived));
    }
}

void HTTPServer::admit(const std::shared_ptr<Shared>& shared, PendingHeads& pending,
                       PendingHeads::Watcher& watcher, AcceptedConnection connection) {
    if (std::holds_alternative<ConnectionStage::AwaitingHead>(connection.stage.now) &&
        !afterHead(shared, watcher, connection)) {
        return;
    }
    if (const auto* awaited = std::get_if<ConnectionStage::AwaitingRest>(&connection.stage.now)) {
        // What the rest was awaited for is here: the request has all it needs, or a WebSocket its first
        // message. A WebSocket begins after the body its handshake carried, which means nothing to it.
        const bool webSocket = awaited->rest.isFirstMessage();
        ConnectionStage::AwaitingPlace waiting{std::chrono::steady_clock::now(),
                                               webSocket ? ConnectionStage::Task::webSocket
                                                         : ConnectionStage::Task::answer};
        if (webSocket) {
            connection.bytes.erase(connection.head.head.size, awaited->rest.bodyBytes());
            if (std::optional<HTTPServerOwner::MessageProof> proved =
                    proofIn(shared, connection, awaited->rest)) {
                connection.admission->proof = std::move(proved->proof);
                waiting.overShare = std::move(proved->overShare);
            }
        }
        connection.stage.now = std::move(waiting);
    }
    std::shared_ptr<RequestPlaces::Place> place = shared->enter(connection);
    if (!place) {
        if (holdsItsShare(shared, connection)) {
            letGoOverShare(shared, connection);
            return;
        }
        pending.hold(std::move(connection));
        // A place given back before the connection was held woke no one: try the held again.
        admitHeld(shared, pending);
        return;
    }
    serveEntered(shared, std::move(connection), std::move(place));
}

bool HTTPServer::afterHead(const std::shared_ptr<Shared>& shared, PendingHeads::Watcher& watcher,
                           AcceptedConnection& connection) {
    judge(shared, connection);
    if (std::optional<RequestRest> rest = restToAwait(shared, connection)) {
        connection.stage.now = ConnectionStage::AwaitingRest{std::move(*rest)};
        return awaitRest(shared, watcher, connection);
    }
    const HTTPRequestParser::HeadResult& head = connection.head;
    const bool bodyToRead = head.status == HTTPRequestParser::Status::complete &&
                            !connection.admission->answer &&
                            (head.head.chunked || head.head.contentLength > 0);
    connection.stage.now = ConnectionStage::AwaitingPlace{
        connection.accepted, bodyToRead ? ConnectionStage::Task::readBody : ConnectionStage::Task::answer};
    return true;
}

void HTTPServer::admitHeld(const std::shared_ptr<Shared>& shared, PendingHeads& pending) {
    // Each taken from the held with its place, or with none to be let go: its credential's share filled
    // while it waited.
    std::vector<std::shared_ptr<RequestPlaces::Place>> places;
    std::vector<AcceptedConnection> taken = pending.takeHeld([&](const AcceptedConnection& held) {
        std::shared_ptr<RequestPlaces::Place> place = shared->enter(held);
        if (!place && !holdsItsShare(shared, held)) {
            return false;
        }
        places.push_back(std::move(place));
        return true;
    });
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (places[i]) {
            serveEntered(shared, std::move(taken[i]), std::move(places[i]));
        } else {
            letGoOverShare(shared, taken[i]);
        }
    }
}

void HTTPServer::judge(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection) {
    connection.admission.emplace();
    if (connection.head.status != HTTPRequestParser::Status::complete) {
        return; // answered 400, unproven
    }
    HTTPRequestParser::Head& head = connection.head.head;
    // The body's reader still looks at the head's fields; without a body they can be moved.
    connection.request = head.chunked || head.contentLength > 0 ? Request::from(head.request)
                                                                : Request::from(std::move(head.request));
    try {
        if (const std::shared_ptr<HTTPServerOwner> owner = shared->owner.lock()) {
            connection.admission = owner->admit(*connection.request, connection.socket->remoteAddress());
            return;
        }
    } catch (const std::exception&) {
    }
    // Without a judgement, the owner having failed or gone, no body is read: the answer is 500 at once.
    connection.admission = RequestAdmission::refused(HTTPConnection::unanswered());
}

std::optional<RequestRest> HTTPServer::restToAwait(const std::shared_ptr<Shared>& shared,
                                                   const AcceptedConnection& connection) {
    const RequestAdmission& admission = *connection.admission;
    if (connection.head.status != HTTPRequestParser::Status::complete || admission.answer ||
        admission.proof) {
        return std::nullopt;
    }
    const HTTPRequestParser::Head& head = connection.head.head;
    const bool bodyFollows = head.chunked || head.contentLength > 0;
    if (bodyFollows && admission.maxBody > shared->limits.smallBody) {
        return std::nullopt; // read on the request's thread, which may give its place away meanwhile
    }
    // A handshake's body too large for the route is answered 413 instead.
    if (admission.firstMessage && head.contentLength <= admission.maxBody &&
        WebSocket::handshakeAnswer(*connection.request)) {
        return RequestRest::firstMessage(head, admission.maxBody, admission.firstMessage->maxBytes);
    }
    if (bodyFollows) {
        return RequestRest::body(head, admission.maxBody);
    }
    return std::nullopt;
}

bool HTTPServer::awaitRest(const std::shared_ptr<Shared>& shared, PendingHeads::Watcher& watcher,
                           AcceptedConnection& connection) {
    RequestRest& rest = std::get<ConnectionStage::AwaitingRest>(connection.stage.now).rest;
    const auto now = std::chrono::steady_clock::now();
    auto deadline = now + shared->limits.bodyDeadline;
    if (rest.isFirstMessage()) {
        // A fresh connection takes the short answer whole at once; one that does not is no client.
        const std::string answer = *WebSocket::handshakeAnswer(*connection.request);
        try {
            if (connection.socket->writeWithoutWaiting(answer) < answer.size()) {
                end(shared, connection);
                return false;
            }
        } catch (const SocketError&) {
            end(shared, connection);
            return false;
        }
        deadline = now + connection.admission->firstMessage->deadline;
    }
    switch (rest.take(std::string_view(connection.bytes).substr(connection.head.head.size))) {
    case RequestRest::Progress::awaiting:
        watcher.awaitRest(std::move(connection), deadline);
        return false;
    case RequestRest::Progress::overflowed:
        end(shared, connection, AdmissionReport::Reason::restOverflowed);
        return false;
    case RequestRest::Progress::whole:
        break;
    }
    return true;
}

std::optional<HTTPServerOwner::MessageProof> HTTPServer::proofIn(const std::shared_ptr<Shared>& shared,
                                                                 const AcceptedConnection& connection,
                                                                 const RequestRest& rest) {
    if (!rest.message()) {
        return std::nullopt;
    }
    try {
        if (const std::shared_ptr<HTTPServerOwner> owner = shared->owner.lock()) {
            return owner->proofIn(*connection.request, *rest.message(), connection.admission->route);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool HTTPServer::holdsItsShare(const std::shared_ptr<Shared>& shared, const AcceptedConnection& connection) {
    const auto& waiting = std::get<ConnectionStage::AwaitingPlace>(connection.stage.now);
    return waiting.overShare && shared->places.holdsShare(*connection.admission->proof);
}

void HTTPServer::letGoOverShare(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection) {
    const std::string& overShare = *std::get<ConnectionStage::AwaitingPlace>(connection.stage.now).overShare;
    // Its 101 went out at once, and so does this one short frame to a connection that took nothing else.
    try {
        connection.socket->writeWithoutWaiting(
            WebSocketCodec::encode(WebSocketCodec::Opcode::text, overShare));
    } catch (const SocketError&) {
    }
    end(shared, connection, AdmissionReport::Reason::overShare);
}

void HTTPServer::serveEntered(const std::shared_ptr<Shared>& shared, AcceptedConnection connection,
                              std::shared_ptr<RequestPlaces::Place> place) {
    ++shared->connections;
    const ConnectionStage::Task task = std::get<ConnectionStage::AwaitingPlace>(connection.stage.now).then;
    connection.stage.now = ConnectionStage::InPlace{task, std::move(place)};
    Service onThread = answerAtOnce(shared, connection);
    if (!onThread) {
        end(shared, connection);
        return;
    }
    auto served = std::make_shared<AcceptedConnection>(std::move(connection));
    const bool started = shared->threads.run([shared, onThread = std::move(onThread), served] {
        onThread(*served);
        end(shared, *served);
    });
    if (!started) {
        served->socket->close(); // no thread to answer it
        end(shared, *served);
    }
}

void HTTPServer::end(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection,
                     std::optional<AdmissionReport::Reason> why) {
    const bool inPlace = std::holds_alternative<ConnectionStage::InPlace>(connection.stage.now);
    connection.end(shared->report, why);
    if (inPlace) {
        --shared->connections;
        if (shared->heads->holdsAny()) {
            shared->heads->wake();
        }
    }
}

HTTPServer::Service HTTPServer::answerAtOnce(const std::shared_ptr<Shared>& shared,
                                             AcceptedConnection& connection) {
    const HTTPRequestParser::HeadResult& head = connection.head;
    const RequestAdmission& admission = *connection.admission;
    const ConnectionStage::InPlace& inPlace = std::get<ConnectionStage::InPlace>(connection.stage.now);
    if (head.status != HTTPRequestParser::Status::complete || head.head.chunked ||
        head.head.contentLength > 0 || inPlace.task == ConnectionStage::Task::webSocket) {
        return [shared](AcceptedConnection& connection) { serve(shared, connection); };
    }
    auto answering = std::make_shared<HTTPConnection>(connection.socket, inPlace.place);
    std::optional<Response> answer = admission.answer;
    if (!answer) {
        try {
            if (const std::shared_ptr<HTTPServerOwner> owner = shared->owner.lock()) {
                answer = owner->answerAtOnce(*connection.request, admission.route);
            }
        } catch (const std::exception&) {
            return [answering](AcceptedConnection&) {
                answering->finish();
                answering->closeAfterAnswer(HTTPConnection::RequestRead::whole);
            };
        }
    }
    if (!answer || answer->file) {
        return [shared, answering, route = admission.route](AcceptedConnection& connection) {
            handle(shared, answering, *connection.request, route);
        };
    }
    std::string rest = answering->respondWithoutWaiting(*answer);
    // A client that said this request is its last sends nothing after it, so the look for more, one of
    // the few system calls such an answer makes, is left out.
    if (rest.empty() && (head.head.lastRequest || answering->sentNothingMore())) {
        return nullptr; // the socket's last holder lets go of it on the way out, which closes it
    }
    return [answering, rest = std::move(rest)](AcceptedConnection&) {
        answering->sendRest(rest);
        answering->closeAfterAnswer(HTTPConnection::RequestRead::whole);
    };
}

void HTTPServer::serve(const std::shared_ptr<Shared>& shared, AcceptedConnection& connection) {
    const ConnectionStage::InPlace& inPlace = std::get<ConnectionStage::InPlace>(connection.stage.now);
    auto answering = std::make_shared<HTTPConnection>(connection.socket, inPlace.place);
    if (connection.head.status != HTTPRequestParser::Status::complete) {
        answering->respond(Response::text(invalidRequest, 400));
        answering->closeAfterAnswer(HTTPConnection::RequestRead::unfinished);
        return;
    }
    const HTTPRequestParser::Head& head = connection.head.head;
    const RequestAdmission& admission = *connection.admission;
    Request& request = *connection.request;
    const bool bodyFollows = head.chunked || head.contentLength > 0;
    if (inPlace.task == ConnectionStage::Task::webSocket) {
        answering->upgraded(connection.bytes.substr(head.size));
        inPlace.place->answer();
        handle(shared, answering, request, admission.route);
        return;
    }
    if (admission.answer) {
        answering->respond(*admission.answer);
        answering->closeAfterAnswer(bodyFollows ? HTTPConnection::RequestRead::unfinished
                                                : HTTPConnection::RequestRead::whole);
        return;
    }
    // Declared before the body it pays for, and so given back after it is freed: the end of a burst of
    // bodies then finds their memory free.
    BodyBudget::Lease lease;
    HTTPRequestReader::Result read =
        HTTPRequestReader::readBody(*connection.socket, head, std::move(connection.bytes), admission.maxBody,
                                    *shared->budget, connection.accepted + shared->limits.requestDeadline);
    lease = std::move(read.lease);
    inPlace.place->answer();
    switch (read.outcome) {
    case HTTPRequestReader::Outcome::ended:
        connection.socket->close();
        return;
    case HTTPRequestReader::Outcome::invalid:
        answering->respond(Response::text(invalidRequest, 400));
        break;
    case HTTPRequestReader::Outcome::tooLarge:
        answering->respond(Response::text(bodyTooLarge, 413));
        break;
    case HTTPRequestReader::Outcome::overBudget:
        answering->respond(Response::text(overBudget, 503));
        break;
    case HTTPRequestReader::Outcome::complete:
        request.body = std::move(read.body);
        handle(shared, answering, request, admission.route);
        std::string().swap(request.body); // freed here: the connection keeps its request after the lease goes
        return;
    }
    answering->closeAfterAnswer(HTTPConnection::RequestRead::unfinished);
}

void HTTPServer::handle(const std::shared_ptr<Shared>& shared,
                        const std::shared_ptr<HTTPConnection>& connection, const Request& request,
                        int route) {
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
