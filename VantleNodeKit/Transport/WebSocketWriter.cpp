#include "VantleNodeKit/Transport/WebSocketWriter.h"

#include "Platform/SocketError.h"
#include "VantleNodeKit/Transport/MemoryBurst.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vantle {

// What the writing thread shares with the senders; it outlives the writer while frames
// are still going out.
struct WebSocketWriter::Queue {
    enum class State {
        atOnce,    // no writing thread: each message so far went out whole as it was sent
        queuing,   // the writing thread sends what is queued
        finishing, // the writing thread sends what is left, then closes
        ended,
    };

    struct Bulk {
        std::string frame; // the whole frame of a message, the head of a bulk frame
        Shared payload;    // of a bulk frame, after its head; none in a message
        Written written;
        Stream stream = 0;

        std::size_t size() const { return frame.size() + (payload ? payload->size() : 0); }
    };

    Queue(std::shared_ptr<Socket> socket, Limits limits)
        : socket(std::move(socket)), limits(limits), maxQueuedBytes(limits.maxQueuedBytes) {}

    const std::shared_ptr<Socket> socket;
    const Limits limits;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> messages; // guarded by lock
    std::deque<Bulk> bulk;            // guarded by lock
    std::size_t queuedBytes = 0;      // of messages; guarded by lock
    std::size_t maxQueuedBytes;       // guarded by lock
    State state = State::atOnce;      // guarded by lock
    std::optional<End> end;           // guarded by lock
    // Of both lanes, from queuing until written or dropped, and freed; guarded by lock. Frames queued past
    // its threshold are a burst, whose memory goes back to the system once they have all gone out or been
    // dropped.
    MemoryBurst held;
    std::size_t writing = 0; // of the frame being written, held by the writing thread; guarded by lock
    // The end of a burst came: the writing thread gives the heap's memory back once it holds no frame and
    // no lock, so that neither a sender's lock (a terminal's, dropping its output) nor this one is held
    // while the memory goes back. Guarded by lock.
    bool returnDue = false;

    bool idle() const { return messages.empty() && bulk.empty(); }
    bool open() const { return state == State::atOnce || state == State::queuing; }

    // `bytes` of frames written or dropped, and freed already. Once a burst of them has gone, the lanes'
    // storage goes too, and the heap's free memory is due back: a peer that stopped reading for a while
    // leaves nothing of what was queued for it behind, whether it caught up or went. The caller holds the
    // lock.
    void letGo(std::size_t bytes) {
        if (!held.release(bytes)) {
            return;
        }
        std::deque<std::string>().swap(messages);
        std::deque<Bulk>().swap(bulk);
        returnDue = true;
        changed.notify_all();
    }

    // Writes `frame` and frees it, on the writing thread outside the lock, so that it is freed before it is
    // let go of; why the connection ends, when the write failed.
    std::optional<End> write(Bulk frame) const {
        try {
            socket->write(frame.frame, frame.payload ? std::string_view(*frame.payload) : std::string_view());
        } catch (const SocketError& error) {
            return error.code() == SocketError::timedOut ? End::stalled : End::broken;
        }
        return std::nullopt;
    }

    // On the writing thread, holding `guard` and no frame.
    void returnMemoryIfDue(std::unique_lock<std::mutex>& guard) {
        if (!std::exchange(returnDue, false)) {
            return;
        }
        guard.unlock();
        held.returnFree();
        guard.lock();
    }

    // While no thread writes, sends what of `frame` the system takes at once, leaving the rest in it. False
    // when the connection failed under the send, which ends it. The caller holds the lock.
    bool sendWhileAtOnce(std::string& frame) {
        if (state != State::atOnce) {
            return true;
        }
        try {
            frame.erase(0, socket->writeWithoutWaiting(frame));
        } catch (const SocketError&) {
            endLocked(End::broken);
            return false;
        }
        return true;
    }

    // Tells the writing thread of a frame queued, starting it when there is none yet. False when no thread
    // could be had, which ends the connection. The caller holds the lock.
    bool wake(const std::shared_ptr<Queue>& self) {
        if (state == State::queuing) {
            changed.notify_one();
            return true;
        }
        try {
            std::thread(run, self).detach();
        } catch (const std::system_error&) {
            endLocked(std::nullopt);
            return false;
        }
        state = State::queuing;
        return true;
    }

    // Drops what is queued and closes; the caller holds the lock. A frame being written is let go by the
    // writing thread once it has freed it.
    void endLocked(std::optional<End> why) {
        state = State::ended;
        end = why;
        messages.clear();
        bulk.clear();
        queuedBytes = 0;
        letGo(held.held() - writing);
        socket->close();
        changed.notify_all();
    }
};

WebSocketWriter::WebSocketWriter(std::shared_ptr<Socket> socket, Limits limits)
    : queue_(std::make_shared<Queue>(std::move(socket), limits)) {
    queue_->socket->setSendTimeout(limits.sendTimeout);
    // The system would otherwise take megabytes of a slow peer's output ahead of it, where no message can
    // overtake them; kept here, they wait behind the messages instead.
    queue_->socket->limitUnsentBytes(kernelUnsentBytes);
}

WebSocketWriter::~WebSocketWriter() {
    finish();
}

bool WebSocketWriter::enqueue(std::string frame) {
    std::lock_guard guard(queue_->lock);
    if (!queue_->open() || !queue_->sendWhileAtOnce(frame)) {
        return false;
    }
    if (frame.empty()) {
        return true;
    }
    if (queue_->queuedBytes > 0 && queue_->queuedBytes + frame.size() > queue_->maxQueuedBytes) {
        queue_->endLocked(End::overflowed);
        return false;
    }
    queue_->queuedBytes += frame.size();
    queue_->held.hold(frame.size());
    queue_->messages.push_back(std::move(frame));
    return queue_->wake(queue_);
}

bool WebSocketWriter::enqueueBulk(std::string head, Shared payload, Written written, Stream stream) {
    std::lock_guard guard(queue_->lock);
    if (!queue_->open()) {
        return false;
    }
    Queue::Bulk frame{std::move(head), std::move(payload), std::move(written), stream};
    queue_->held.hold(frame.size());
    queue_->bulk.push_back(std::move(frame));
    return queue_->wake(queue_);
}

std::size_t WebSocketWriter::withdrawBulk(Stream stream) {
    std::lock_guard guard(queue_->lock);
    if (stream == 0) {
        return 0;
    }
    // A frame being written has left the queue already.
    std::size_t bytes = 0;
    const std::size_t withdrawn = std::erase_if(queue_->bulk, [stream, &bytes](const Queue::Bulk& frame) {
        if (frame.stream != stream) {
            return false;
        }
        bytes += frame.size();
        return true;
    });
    queue_->letGo(bytes);
    return withdrawn;
}

void WebSocketWriter::limitQueue(std::optional<std::size_t> maxBytes) {
    std::lock_guard guard(queue_->lock);
    queue_->maxQueuedBytes = std::min(maxBytes.value_or(queue_->limits.maxQueuedBytes), queue_->limits.maxQueuedBytes);
}

void WebSocketWriter::finish() {
    std::lock_guard guard(queue_->lock);
    if (queue_->state == Queue::State::atOnce) {
        queue_->endLocked(std::nullopt); // nothing waits to go out
    } else if (queue_->state == Queue::State::queuing) {
        queue_->state = Queue::State::finishing;
        queue_->changed.notify_one();
    }
}

void WebSocketWriter::abort() {
    std::lock_guard guard(queue_->lock);
    if (queue_->state != Queue::State::ended) {
        queue_->endLocked(std::nullopt);
    }
}

std::optional<WebSocketWriter::End> WebSocketWriter::end() const {
    std::lock_guard guard(queue_->lock);
    return queue_->end;
}

void WebSocketWriter::run(std::shared_ptr<Queue> queue) {
    std::unique_lock guard(queue->lock);
    while (true) {
        queue->changed.wait(guard, [&] {
            return queue->returnDue || !queue->idle() || queue->state != Queue::State::queuing;
        });
        queue->returnMemoryIfDue(guard);
        if (queue->state == Queue::State::ended) {
            break;
        }
        if (queue->idle()) {
            if (queue->state == Queue::State::queuing) {
                continue; // woken only to give memory back
            }
            queue->endLocked(std::nullopt);
            break;
        }
        // Messages first: bulk output waits for them, but never once it has begun.
        const bool message = !queue->messages.empty();
        Queue::Bulk next;
        if (message) {
            next.frame = std::move(queue->messages.front());
            queue->messages.pop_front();
        } else {
            next = std::move(queue->bulk.front());
            queue->bulk.pop_front();
        }
        const std::size_t messageBytes = message ? next.frame.size() : 0;
        const Written written = std::move(next.written);
        queue->writing = next.size();
        guard.unlock();
        const std::optional<End> failure = queue->write(std::move(next));
        guard.lock();
        queue->letGo(std::exchange(queue->writing, 0));
        if (queue->state == Queue::State::ended) {
            break;
        }
        queue->queuedBytes -= messageBytes;
        if (failure) {
            queue->endLocked(failure);
            break;
        }
        if (written) {
            // Outside the lock: the sender may queue its next frame from here.
            guard.unlock();
            written();
            guard.lock();
        }
    }
    queue->returnMemoryIfDue(guard);
}

} // namespace vantle
