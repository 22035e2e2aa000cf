/*
 * Hands events from the reader thread to one consumer through a queue under one lock. A blocked
 * thread sleeps on the condition variable, while a coroutine is parked as a handle and resumed
 * through its executor. Events still queued at the end are delivered before none is returned.
 */
#include "VantleNodeKit/Net/NetChildEvents.h"

#include <cassert>

namespace vantle {

std::optional<NetChildEvent> NetChildEvents::next(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    arrived.wait_for(guard, limit, [this] { return !queue.empty() || ended; });
    return takeLocked();
}

void NetChildEvents::push(NetChildEvent event) {
    std::unique_lock guard(lock);
    queue.push_back(std::move(event));
    wake(guard);
}

void NetChildEvents::finish() {
    std::unique_lock guard(lock);
    ended = true;
    wake(guard);
}

bool NetChildEvents::park(std::coroutine_handle<> consumer, Executor& executor) {
    std::lock_guard guard(lock);
    // Tested under the lock that push takes, so no event can slip in before the parking and leave
    // the coroutine asleep.
    if (!queue.empty() || ended)
        return false;
    assert(!parked && "one consumer at a time");
    parked = Consumer{consumer, &executor};
    return true;
}

std::optional<NetChildEvent> NetChildEvents::take() {
    std::lock_guard guard(lock);
    return takeLocked();
}

std::optional<NetChildEvent> NetChildEvents::takeLocked() {
    if (queue.empty())
        return std::nullopt;
    NetChildEvent event = std::move(queue.front());
    queue.pop_front();
    return event;
}

void NetChildEvents::wake(std::unique_lock<std::mutex>& guard) {
    // Emptied under the lock, so a push followed at once by finish resumes the coroutine once, not
    // twice.
    const std::optional<Consumer> consumer = std::exchange(parked, std::nullopt);
    guard.unlock();
    arrived.notify_all();
    if (consumer)
        consumer->executor->post([handle = consumer->handle] { handle.resume(); });
}

} // namespace vantle
