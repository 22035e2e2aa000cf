/*
 * Queues messages from any thread and writes them in order on one thread of its own. A full queue,
 * a stalled write or a failed one closes the outbox for good and drops what is queued. The lock
 * covers the state but neither callback, so a slow write does not hold up senders.
 */
#include "VantleNodeKit/Node/Hosting/DeviceOutbox.h"

namespace vantle {

// The thread starts here, so what `run` uses must be declared before `writer`.
DeviceOutbox::DeviceOutbox(Write write, Close close, Limits limits)
    : write(std::move(write)), closeConnection(std::move(close)), limits(limits), writer([this] { run(); }) {}

DeviceOutbox::~DeviceOutbox() {
    close();
    writer.join();
}

bool DeviceOutbox::enqueue(Kind kind, Message message) {
    {
        std::lock_guard guard(lock);
        if (closed)
            return false;
        if (queuedBytes + message->size() <= limits.queuedBytes && !stalledLocked()) {
            queuedBytes += message->size();
            queue.emplace_back(kind, std::move(message));
            wake.notify_one();
            return true;
        }
    }
    // Called after the guard's block has ended, because `close` takes the same lock.
    close();
    return false;
}

bool DeviceOutbox::stalledLocked() const {
    return writingSince && Clock::now() - *writingSince > limits.stall;
}

void DeviceOutbox::close() {
    {
        std::lock_guard guard(lock);
        if (closed)
            return;
        // Set under the lock, so only the first caller reaches the callback.
        closed = true;
        queue.clear();
        queuedBytes = 0;
    }
    wake.notify_one();
    closeConnection();
}

bool DeviceOutbox::isClosed() const {
    std::lock_guard guard(lock);
    return closed;
}

void DeviceOutbox::run() {
    std::unique_lock guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return closed || !queue.empty(); });
        if (closed)
            return;
        auto [kind, message] = std::move(queue.front());
        queue.pop_front();
        queuedBytes -= message->size();
        writingSince = Clock::now();
        guard.unlock();
        const bool written = write(kind, *message);
        guard.lock();
        writingSince.reset();
        // After this close the next pass sees `closed` and returns.
        if (!written) {
            guard.unlock();
            close();
            guard.lock();
        }
    }
}

} // namespace vantle
