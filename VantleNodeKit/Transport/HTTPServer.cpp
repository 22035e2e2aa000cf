#include "VantleNodeKit/Transport/HTTPServer.h"

#include "VantleNodeKit/Transport/ConnectionThreads.h"
#include "VantleNodeKit/Transport/HTTPRequestReader.h"
#include "VantleNodeKit/Transport/SocketError.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <semaphore>
#include <thread>

namespace vantle {
namespace {

constexpr int backlog = 64;
constexpr double acceptPoll = 0.25;

// accept failures that mean the process or the system has no descriptors, buffers or
// memory left (the last keeps its system number: it has no Winsock counterpart).
bool isExhaustion(const SocketError& error) {
    return error.code() == 10024 || error.code() == 10055 || error.code() == ENOMEM;
}

} // namespace

// What the accept thread and the connection threads share; it outlives the server while
// any of them still runs.
struct HTTPServer::Shared {
    Shared(Handler handler, Limits limits) : handler(std::move(handler)), limits(limits) {}

    const Handler handler;
    const Limits limits;
    std::atomic<std::size_t> connections{0};
    std::mutex lock;
    std::shared_ptr<Socket> listener; // guarded by lock
    bool stopped = false;             // guarded by lock
    std::binary_semaphore loopEnded{0};
    ConnectionThreads threads;

    bool isStopped() {
        std::lock_guard guard(lock);
        return stopped;
    }
};

HTTPServer::HTTPServer(std::string host, std::uint16_t port, Handler handler)
    : HTTPServer(std::move(host), port, std::move(handler), Limits{}) {}

HTTPServer::HTTPServer(std::string host, std::uint16_t port, Handler handler, Limits limits)
    : host_(std::move(host)), port_(port), shared_(std::make_shared<Shared>(std::move(handler), limits)) {}

HTTPServer::~HTTPServer() {
    stop();
}

std::uint16_t HTTPServer::start() {
    std::shared_ptr<Socket> listener = Socket::listen(host_, port_, backlog);
    {
        std::lock_guard guard(shared_->lock);
        shared_->listener = listener;
    }
    std::thread(acceptLoop, shared_, listener).detach();
    return listener->localPort();
}

void HTTPServer::stop() {
    {
        std::lock_guard guard(shared_->lock);
        if (std::exchange(shared_->stopped, true) || !shared_->listener) {
            return;
        }
    }
    shared_->loopEnded.acquire();
}

std::size_t HTTPServer::openConnections() const {
    return shared_->connections.load();
}

void HTTPServer::acceptLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Socket> listener) {
    while (!shared->isStopped()) {
        if (!listener->waitReadable(acceptPoll)) {
            continue;
        }
        try {
            admit(shared, listener->accept());
        } catch (const SocketError& error) {
            if (isExhaustion(error)) {
                std::this_thread::sleep_for(exhaustionPause);
            }
        }
    }
    {
        std::lock_guard guard(shared->lock);
        shared->listener.reset();
    }
    listener->close();
    listener.reset(); // the port is free before stop returns
    shared->threads.stop();
    shared->loopEnded.release();
}

void HTTPServer::admit(const std::shared_ptr<Shared>& shared, std::shared_ptr<Socket> socket) {
    if (shared->connections.fetch_add(1) >= shared->limits.maxConnections) {
        shared->connections.fetch_sub(1);
        socket->close();
        return;
    }
    socket->setSendTimeout(shared->limits.sendTimeout);
    bool started = shared->threads.run([shared, socket] {
        serve(shared, socket);
        shared->connections.fetch_sub(1);
    });
    if (!started) {
        shared->connections.fetch_sub(1);
        socket->close();
    }
}

void HTTPServer::serve(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Socket>& socket) {
    HTTPRequestReader::Result read =
        HTTPRequestReader::read(*socket, std::chrono::steady_clock::now() + shared->limits.requestDeadline);
    auto connection = std::make_shared<HTTPConnection>(socket);
    switch (read.outcome) {
    case HTTPRequestReader::Outcome::ended:
        socket->close();
        return;
    case HTTPRequestReader::Outcome::invalid:
        connection->respond(Response::text("잘못된 요청", 400));
        break;
    case HTTPRequestReader::Outcome::complete:
        try {
            shared->handler(connection, Request::from(std::move(read.request)));
        } catch (const std::exception&) {
            // A failing handler leaves the request unanswered, which finish answers 500.
        }
        connection->finish();
        break;
    }
    connection->closeAfterAnswer();
}

} // namespace vantle
