#include "VantleNodeKit/Transport/WebSocketWriter.h"

#include "VantleNodeKit/Transport/SocketError.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantle {

// What the writing thread shares with the senders; it outlives the writer while frames
// are still going out.
struct WebSocketWriter::Queue {
    enum class State { open, finishing, ended };

    Queue(std::shared_ptr<Socket> socket, Limits limits)
        : socket(std::move(socket)), limits(limits), maxQueuedBytes(limits.maxQueuedBytes) {}

    const std::shared_ptr<Socket> socket;
    const Limits limits;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> frames; // guarded by lock
    std::size_t queuedBytes = 0;    // guarded by lock
    std::size_t maxQueuedBytes;     // guarded by lock
    State state = State::open;      // guarded by lock

    // Drops what is queued and closes; the caller holds the lock.
    void endLocked() {
        state = State::ended;
        frames.clear();
        queuedBytes = 0;
        socket->close();
        changed.notify_all();
    }
};

WebSocketWriter::WebSocketWriter(std::shared_ptr<Socket> socket, Limits limits)
    : queue_(std::make_shared<Queue>(std::move(socket), limits)) {
    queue_->socket->setSendTimeout(limits.sendTimeout);
    try {
        std::thread(run, queue_).detach();
    } catch (const std::system_error&) {
        abort(); // no thread to write with: the connection cannot work
    }
}

WebSocketWriter::~WebSocketWriter() {
    finish();
}

bool WebSocketWriter::enqueue(std::string frame) {
    std::lock_guard guard(queue_->lock);
    if (queue_->state != Queue::State::open) {
        return false;
    }
    if (queue_->queuedBytes > 0 && queue_->queuedBytes + frame.size() > queue_->maxQueuedBytes) {
        queue_->endLocked();
        return false;
    }
    queue_->queuedBytes += frame.size();
    queue_->frames.push_back(std::move(frame));
    queue_->changed.notify_one();
    return true;
}

void WebSocketWriter::limitQueue(std::optional<std::size_t> maxBytes) {
    std::lock_guard guard(queue_->lock);
    queue_->maxQueuedBytes = std::min(maxBytes.value_or(queue_->limits.maxQueuedBytes), queue_->limits.maxQueuedBytes);
}

void WebSocketWriter::finish() {
    std::lock_guard guard(queue_->lock);
    if (queue_->state == Queue::State::open) {
        queue_->state = Queue::State::finishing;
        queue_->changed.notify_one();
    }
}

void WebSocketWriter::abort() {
    std::lock_guard guard(queue_->lock);
    if (queue_->state != Queue::State::ended) {
        queue_->endLocked();
    }
}

void WebSocketWriter::run(std::shared_ptr<Queue> queue) {
    std::unique_lock guard(queue->lock);
    while (true) {
        queue->changed.wait(guard, [&] { return !queue->frames.empty() || queue->state != Queue::State::open; });
        if (queue->frames.empty() || queue->state == Queue::State::ended) {
            if (queue->state != Queue::State::ended) {
                queue->endLocked();
            }
            return;
        }
        std::string frame = std::move(queue->frames.front());
        queue->frames.pop_front();
        guard.unlock();
        bool written = true;
        try {
            queue->socket->write(frame);
        } catch (const SocketError&) {
            written = false;
        }
        guard.lock();
        if (queue->state == Queue::State::ended) {
            return;
        }
        queue->queuedBytes -= frame.size();
        if (!written) {
            queue->endLocked();
            return;
        }
    }
}

} // namespace vantle
