#include "VantleNodeKit/Transport/HTTPServer.h"

#include "Platform/SocketError.h"
#include "VantleNodeKit/Transport/BodyBudget.h"
#include "VantleNodeKit/Transport/HTTPRequestReader.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vantle {
namespace {

// Room for connections the kernel completed before an accepting thread took them: a flood of
// them must not make a real client's connection wait for the kernel's retry.
constexpr int backlog = 1024;
// Connections accepted before the waiting heads are read again.
constexpr int acceptsPerRound = 64;

const std::string invalidRequest = "잘못된 요청";
const std::string bodyTooLarge = "요청 본문이 너무 커요";
const std::string overBudget = "지금은 요청이 몰려 있어요. 잠시 뒤에 다시 보내 주세요";

// accept failures that mean the process or the system has no descriptors, buffers or
// memory left (the last keeps its system number: it has no Winsock counterpart).
bool isExhaustion(const SocketError& error) {
    return error.code() == 10024 || error.code() == 10055 || error.code() == ENOMEM;
}

} // namespace

// What the accepting, head and connection threads share; it outlives the server while a
// connection thread still runs.
struct HTTPServer::Shared {
    Shared(Handler handler, Limits limits, Gate gate, AnswerAtOnce atOnce)
        : handler(std::move(handler)), limits(limits), gate(std::move(gate)), atOnce(std::move(atOnce)),
          budget(BodyBudget::make(limits.bodyBudget)) {}

    const Handler handler;
    const Limits limits;
    const Gate gate;
    const AnswerAtOnce atOnce;
    const std::shared_ptr<BodyBudget> budget;
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> pending{0};
    // Set while the head loop holds a connection for a place; a place given back then wakes it.
    std::atomic<bool> holding{false};
    std::mutex lock;
    std::shared_ptr<Socket> listener;    // guarded by lock; let go of by stop
    std::shared_ptr<PendingHeads> heads; // guarded by lock; woken by stop
    bool stopped = false;                // guarded by lock
    ConnectionThreads threads;
    std::mutex countsLock;
    std::unordered_map<std::string, std::size_t> byAddress; // guarded by countsLock

    bool isStopped() {
        std::lock_guard guard(lock);
        return stopped;
    }

    // Counts a connection from the address in, unless that passes a cap.
    bool enter(const std::string& address) {
        std::lock_guard guard(countsLock);
        std::size_t& fromAddress = byAddress[address];
        if (connections.load() >= limits.maxConnections || fromAddress >= limits.connectionsPerAddress) {
            if (fromAddress == 0) {
                byAddress.erase(address);
            }
            return false;
        }
        ++fromAddress;
        ++connections;
        return true;
    }

    void leave(const std::string& address) {
        {
            std::lock_guard guard(countsLock);
            if (--byAddress[address] == 0) {
                byAddress.erase(address);
            }
            --connections;
        }
        if (holding.load()) {
            std::lock_guard guard(lock);
            if (heads) {
                heads->wake();
            }
        }
    }
};

HTTPServer::HTTPServer(std::string host, std::uint16_t port, Handler handler)
    : HTTPServer(std::move(host), port, std::move(handler), Limits{}) {}

HTTPServer::HTTPServer(std::string host, std::uint16_t port, Handler handler, Limits limits, Gate gate,
                       AnswerAtOnce atOnce)
    : host_(std::move(host)), port_(port),
      shared_(std::make_shared<Shared>(std::move(handler), limits, std::move(gate), std::move(atOnce))) {}

HTTPServer::~HTTPServer() {
    stop();
}

std::uint16_t HTTPServer::start() {
    std::shared_ptr<Socket> listener = Socket::listen(host_, port_, backlog, Socket::Waiting::no);
    auto pending = std::make_shared<PendingHeads>(
        PendingHeads::Limits{shared_->limits.pendingPerAddress, shared_->limits.maxPending,
                             shared_->limits.headDeadline},
        listener);
    std::lock_guard guard(shared_->lock);
    shared_->listener = listener;
    shared_->heads = pending;
    loops_.emplace_back([shared = shared_, listener, pending] { headLoop(shared, *listener, *pending); });
    for (std::size_t i = 1; i < shared_->limits.acceptingThreads; ++i) {
        SocketPoller& poller = *acceptorPollers_.emplace_back(std::make_unique<SocketPoller>());
        poller.watchShared(*listener);
        loops_.emplace_back([shared = shared_, listener, pending, &poller] {
            acceptLoop(shared, *listener, *pending, poller);
        });
    }
    return listener->localPort();
}

void HTTPServer::stop() {
    std::shared_ptr<Socket> listener;
    std::shared_ptr<PendingHeads> heads;
    std::vector<std::thread> loops;
    std::vector<std::unique_ptr<SocketPoller>> acceptorPollers;
    {
        std::lock_guard guard(shared_->lock);
        if (std::exchange(shared_->stopped, true) || !shared_->listener) {
            return;
        }
        listener = std::move(shared_->listener);
        heads = std::move(shared_->heads);
        loops.swap(loops_);
        acceptorPollers.swap(acceptorPollers_);
    }
    heads->wake();
    for (const std::unique_ptr<SocketPoller>& poller : acceptorPollers) {
        poller->wake();
    }
    for (std::thread& loop : loops) {
        loop.join();
    }
    heads.reset();    // connections without a place are closed
    listener.reset(); // the last holder: the port is free
    shared_->pending = 0;
    shared_->threads.stop();
}

std::size_t HTTPServer::openConnections() const {
    return shared_->connections.load();
}

std::size_t HTTPServer::pendingConnections() const {
    return shared_->pending.load();
}

void HTTPServer::headLoop(const std::shared_ptr<Shared>& shared, Socket& listener, PendingHeads& pending) {
    const auto enter = [&shared](const std::string& address) { return shared->enter(address); };
    while (!shared->isStopped()) {
        PendingHeads::Events events = pending.wait();
        for (PendingHeads::Arrived& arrived : pending.takeHeld(enter)) {
            serveEntered(shared, std::move(arrived));
        }
        if (events.listenerReadable) {
            acceptWaiting(shared, listener, pending, PendingHeads::AcceptedOn::waitingThread);
        }
        for (PendingHeads::Arrived& arrived : events.heads) {
            admit(shared, pending, std::move(arrived), PendingHeads::AcceptedOn::waitingThread);
        }
        shared->holding = pending.holdsAny();
        shared->pending = pending.size();
    }
}

void HTTPServer::acceptLoop(const std::shared_ptr<Shared>& shared, Socket& listener, PendingHeads& pending,
                            SocketPoller& poller) {
    while (!shared->isStopped()) {
        if (!poller.wait(std::nullopt).empty()) {
            acceptWaiting(shared, listener, pending, PendingHeads::AcceptedOn::anotherThread);
        }
    }
}

void HTTPServer::acceptWaiting(const std::shared_ptr<Shared>& shared, Socket& listener, PendingHeads& pending,
                               PendingHeads::AcceptedOn thread) {
    for (int i = 0; i < acceptsPerRound; ++i) {
        try {
            std::shared_ptr<Socket> socket = listener.accept();
            if (!socket) {
                return; // every waiting connection taken
            }
            socket->setSendTimeout(shared->limits.sendTimeout);
            if (std::optional<PendingHeads::Arrived> arrived =
                    pending.add(std::move(socket), std::chrono::steady_clock::now(), thread)) {
                admit(shared, pending, std::move(*arrived), thread);
            }
        } catch (const SocketError& error) {
            if (isExhaustion(error)) {
                std::this_thread::sleep_for(exhaustionPause);
            }
            return;
        }
    }
}

void HTTPServer::admit(const std::shared_ptr<Shared>& shared, PendingHeads& pending,
                       PendingHeads::Arrived arrived, PendingHeads::AcceptedOn thread) {
    const std::string address = arrived.socket->remoteAddress().value_or("");
    if (!shared->enter(address)) {
        if (thread == PendingHeads::AcceptedOn::anotherThread) {
            pending.handOver(std::move(arrived)); // only the head loop holds connections
            return;
        }
        shared->holding = true; // before trying again, so that a place given back in between wakes the loop
        if (!shared->enter(address)) {
            pending.hold(std::move(arrived));
            return;
        }
    }
    serveEntered(shared, std::move(arrived));
}

void HTTPServer::serveEntered(const std::shared_ptr<Shared>& shared, PendingHeads::Arrived arrived) {
    const std::shared_ptr<Socket> socket = arrived.socket;
    const std::string address = socket->remoteAddress().value_or("");
    ConnectionThreads::Job rest = answerAtOnce(shared, arrived);
    if (!rest) {
        shared->leave(address);
        return;
    }
    bool started = shared->threads.run([shared, rest = std::move(rest), address] {
        rest();
        shared->leave(address);
    });
    if (!started) {
        shared->leave(address);
        socket->close();
    }
}

ConnectionThreads::Job HTTPServer::answerAtOnce(const std::shared_ptr<Shared>& shared,
                                                PendingHeads::Arrived& arrived) {
    const HTTPRequestParser::HeadResult& head = arrived.head;
    if (!shared->atOnce || head.status != HTTPRequestParser::Status::complete || head.head.chunked ||
        head.head.contentLength > 0) {
        return [shared, arrived = std::move(arrived)]() mutable { serve(shared, arrived); };
    }
    auto connection = std::make_shared<HTTPConnection>(arrived.socket);
    Request request = Request::from(std::move(arrived.head.head.request));
    std::optional<Response> answer;
    try {
        RequestAdmission admission =
            shared->gate ? shared->gate(request, arrived.socket->remoteAddress()) : RequestAdmission{};
        answer = admission.answer ? std::move(admission.answer) : shared->atOnce(request);
    } catch (const std::exception&) {
        return [connection] {
            connection->finish();
            connection->closeAfterAnswer(HTTPConnection::RequestRead::whole);
        };
    }
    if (!answer || answer->file) {
        return [shared, connection, request = std::move(request)] { handle(shared, connection, request); };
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

void HTTPServer::serve(const std::shared_ptr<Shared>& shared, PendingHeads::Arrived& arrived) {
    auto connection = std::make_shared<HTTPConnection>(arrived.socket);
    if (arrived.head.status != HTTPRequestParser::Status::complete) {
        connection->respond(Response::text(invalidRequest, 400));
        connection->closeAfterAnswer(HTTPConnection::RequestRead::unfinished);
        return;
    }
    const HTTPRequestParser::Head& head = arrived.head.head;
    BodyBudget::Lease lease; // given back once the body below is freed
    Request request = Request::from(head.request);
    try {
        RequestAdmission admission =
            shared->gate ? shared->gate(request, arrived.socket->remoteAddress()) : RequestAdmission{};
        if (admission.answer) {
            connection->respond(*admission.answer);
            connection->closeAfterAnswer(head.chunked || head.contentLength > 0
                                             ? HTTPConnection::RequestRead::unfinished
                                             : HTTPConnection::RequestRead::whole);
            return;
        }
        HTTPRequestReader::Result read =
            HTTPRequestReader::readBody(*arrived.socket, head, std::move(arrived.bytes), admission.maxBody,
                                        *shared->budget, arrived.accepted + shared->limits.requestDeadline);
        lease = std::move(read.lease);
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
            handle(shared, connection, request);
            return;
        }
    } catch (const std::exception&) {
        // A failing gate leaves the request unanswered, which finish answers 500.
    }
    connection->finish();
    connection->closeAfterAnswer(HTTPConnection::RequestRead::unfinished);
}

void HTTPServer::handle(const std::shared_ptr<Shared>& shared,
                        const std::shared_ptr<HTTPConnection>& connection, const Request& request) {
    try {
        shared->handler(connection, request);
    } catch (const std::exception&) {
        // A failing handler leaves the request unanswered, which finish answers 500.
    }
    connection->finish();
    connection->closeAfterAnswer(HTTPConnection::RequestRead::whole);
}

} // namespace vantle
