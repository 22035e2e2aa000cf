#pragma once

#include "Platform/Socket.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>

namespace vantle {

// Waits on one thread for any of many sockets to become readable: bytes or the end of the stream
// on a connection, a connection to accept on a listener. Another thread can wake the wait. Each
// watched socket is named by its handle() in what the wait returns, and stays watched until
// forgotten or the socket is gone.
class SocketPoller {
public:
    // Throws SocketError when the system has no poller or wake descriptor left to give.
    SocketPoller();
    ~SocketPoller();
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // Throws SocketError when the system cannot watch one more socket.
    void watch(const Socket& socket);
    // Watches a listener that pollers on other threads watch too: a connection waiting wakes one
    // of those waiting for it, not all. The pollers take turns at being the first tried, a number of
    // connections each, so that their threads share the connections rather than the first taking
    // every one while it is free.
    void watchShared(const Socket& listener);
    void forget(const Socket& socket);
    // Forgets a socket the last wait returned, from the thread that waits, where the socket is closed
    // soon or watched here again: the system may keep it, never reporting it, and so spare a call.
    void forgetReported(const Socket& socket);
    // Waits until watched sockets are readable, the deadline has passed (none waits without one)
    // or wake is called, and returns the handles of the readable ones, valid until the next
    // wait. A signal does not end the wait early.
    std::span<const SystemHandle> wait(std::optional<std::chrono::steady_clock::time_point> deadline);
    // Makes the wait running in another thread, or the next one, return at once.
    void wake();

private:
    struct Handles;

    const std::unique_ptr<Handles> handles_;
};

} // namespace vantle
