#include "Platform/SocketPoller.h"

#include "Platform/SocketError.h"
#include "Platform/win32/HandleNumber.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace vantle {
namespace {

constexpr short readable = POLLRDNORM;

int pollMillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// Winsock waits on sockets only, so a wake is a byte sent over a loopback connection of the poller's own.
struct WakeConnection {
    std::shared_ptr<Socket> sending;
    std::shared_ptr<Socket> receiving;

    static WakeConnection open() {
        const auto listener = Socket::listen("127.0.0.1", 0, 1);
        auto sending = Socket::connect("127.0.0.1", listener->localPort());
        return WakeConnection{std::move(sending), listener->accept()};
    }
};

} // namespace

// WSAPoll watches a list given at each wait; the list is the poller's state. A listener watched by
// several pollers wakes them all, and those that find its connections already taken go back to
// waiting (they watch listeners that do not wait in accept).
struct SocketPoller::Handles {
    WakeConnection wake = WakeConnection::open();
    std::mutex lock; // guards `watched` against watch and forget from other threads
    std::vector<WSAPOLLFD> watched{{socketOf(wake.receiving->handle()), readable, 0}};
    std::vector<WSAPOLLFD> polled;
    std::vector<SystemHandle> ready;

    void add(const Socket& socket) {
        std::lock_guard guard(lock);
        watched.push_back({socketOf(socket.handle()), readable, 0});
    }

    void takeWakes() {
        for (;;) {
            const auto bytes = wake.receiving->read(64, Socket::Waiting::no);
            if (!bytes || bytes->empty())
                return;
        }
    }

    // Drops the wake's bytes, and the sockets that were released since they were watched.
    void collect(std::span<const WSAPOLLFD> results) {
        ready.clear();
        std::lock_guard guard(lock);
        for (const WSAPOLLFD& result : results) {
            if (result.revents == 0)
                continue;
            if (result.fd == watched.front().fd) {
                takeWakes();
            } else if ((result.revents & POLLNVAL) != 0) {
                std::erase_if(watched, [&](const WSAPOLLFD& entry) { return entry.fd == result.fd; });
            } else {
                ready.push_back(handleOf(result.fd));
            }
        }
    }
};

SocketPoller::SocketPoller() : handles_(std::make_unique<Handles>()) {}

SocketPoller::~SocketPoller() = default;

void SocketPoller::watch(const Socket& socket) {
    handles_->add(socket);
}

void SocketPoller::watchShared(const Socket& listener) {
    handles_->add(listener);
}

void SocketPoller::forget(const Socket& socket) {
    std::lock_guard guard(handles_->lock);
    std::erase_if(handles_->watched,
                  [&](const WSAPOLLFD& entry) { return entry.fd == socketOf(socket.handle()); });
}

void SocketPoller::forgetReported(const Socket& socket) {
    forget(socket);
}

std::span<const SystemHandle>
SocketPoller::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    Handles& handles = *handles_;
    {
        std::lock_guard guard(handles.lock);
        handles.polled = handles.watched;
    }
    const int count = ::WSAPoll(handles.polled.data(), static_cast<ULONG>(handles.polled.size()),
                                deadline ? pollMillisecondsUntil(*deadline) : -1);
    if (count <= 0) {
        handles.ready.clear();
        return handles.ready;
    }
    handles.collect(handles.polled);
    return handles.ready;
}

void SocketPoller::wake() {
    // A full wake connection already holds a wake that has not been taken.
    (void)handles_->wake.sending->writeWithoutWaiting("w");
}

} // namespace vantle
