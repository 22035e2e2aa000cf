#pragma once

#include "Platform/Socket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantle {

// Writes one connection's frames so that a sender (the node, a terminal's reader fanning its output out)
// never waits for the peer. Frames go out in two lanes: messages, in order, and bulk output (a terminal's
// bytes), in order, which waits behind every message, so that a peer busy with a flood of output still
// gets each message as soon as the frame it is reading is done. A message goes out from its sender while
// the system takes each whole at once; the first it does not, or the first bulk frame, starts a thread of
// the connection's own that writes every frame from then on. A peer that takes its few messages as they
// come (a tab refused after its first message, say) thus costs no thread. A peer that stops reading is
// let go instead of holding anyone up: a frame not written within the send time limit, or a backlog of
// messages over the queue limit, ends the connection.
class WebSocketWriter {
public:
    struct Limits {
        std::chrono::milliseconds sendTimeout = Socket::sendStallLimit;
        // Bytes of messages queued or being written; one message is always taken when none waits.
        // Bulk output is bounded by its senders, who learn when each frame of it has gone out.
        std::size_t maxQueuedBytes = 16 << 20;
    };

    // Bytes written and not yet sent on that the system holds for the peer, beyond those on their way:
    // enough to keep a fast link busy, little enough that a message queued behind them is not held up.
    static constexpr std::size_t kernelUnsentBytes = 256 * 1024;

    // Why the writer ended the connection.
    enum class End {
        stalled,    // the peer took nothing for the send time limit
        overflowed, // the messages left unread passed the queue limit
        broken,     // the connection failed under a write
    };

    // Called on the writer's thread once a bulk frame has gone out whole; never for a dropped one.
    using Written = std::function<void()>;
    // Names one sender's bulk frames, so that those not yet begun can be withdrawn together; 0 names none.
    using Stream = std::uint64_t;

    WebSocketWriter(std::shared_ptr<Socket> socket, Limits limits);
    // Lets the queued frames go out, as finish does.
    ~WebSocketWriter();
    WebSocketWriter(const WebSocketWriter&) = delete;
    WebSocketWriter& operator=(const WebSocketWriter&) = delete;

    // Queues a message frame. False when the connection has ended, or ends now because the peer
    // fell too far behind.
    bool enqueue(std::string frame);
    // Bytes that several connections send as they are, kept once for all of them.
    using Shared = std::shared_ptr<const std::string>;

    // Queues a bulk frame behind the messages: `head`, then `payload` when there is one. False when the
    // connection has ended.
    bool enqueueBulk(std::string head, Shared payload, Written written, Stream stream = 0);
    // Drops the bulk frames of `stream` that have not begun to go out; a frame being written is finished.
    // Returns how many were dropped.
    std::size_t withdrawBulk(Stream stream);
    // Lowers the queue limit to `maxBytes`; nothing restores the limit the writer was built
    // with, which is never exceeded. A backlog already over the new limit ends the connection
    // at the next message.
    void limitQueue(std::optional<std::size_t> maxBytes);
    // Takes no more frames; those queued still go out (each within the time limit), then
    // the socket closes.
    void finish();
    // Ends at once: queued frames are dropped and the socket closes.
    void abort();
    // Why the writer ended the connection; nothing while it runs, or when it was finished or
    // aborted by its owner.
    std::optional<End> end() const;

private:
    struct Queue;

    static void run(std::shared_ptr<Queue> queue);

    std::shared_ptr<Queue> queue_;
};

} // namespace vantle
