#pragma once

#include "VantleNodeKit/Transport/Socket.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vantle {

// Writes one connection's frames in order on a thread of its own, so that a sender (the
// node, a terminal's reader fanning its output out) never waits for the peer. A peer that
// stops reading is let go instead of holding anyone up: a frame not written whole within the
// send time limit, or a backlog over the queue limit, ends the connection.
class WebSocketWriter {
public:
    struct Limits {
        std::chrono::milliseconds sendTimeout = Socket::sendStallLimit;
        // Bytes queued or being written; one frame is always taken when nothing waits.
        std::size_t maxQueuedBytes = 16 << 20;
    };

    WebSocketWriter(std::shared_ptr<Socket> socket, Limits limits);
    // Lets the queued frames go out, as finish does.
    ~WebSocketWriter();
    WebSocketWriter(const WebSocketWriter&) = delete;
    WebSocketWriter& operator=(const WebSocketWriter&) = delete;

    // Queues a frame. False when the connection has ended, or ends now because the peer
    // fell too far behind.
    bool enqueue(std::string frame);
    // Lowers the queue limit to `maxBytes`; nothing restores the limit the writer was built
    // with, which is never exceeded. A backlog already over the new limit ends the connection
    // at the next frame.
    void limitQueue(std::optional<std::size_t> maxBytes);
    // Takes no more frames; those queued still go out (each within the time limit), then
    // the socket closes.
    void finish();
    // Ends at once: queued frames are dropped and the socket closes.
    void abort();

private:
    struct Queue;

    static void run(std::shared_ptr<Queue> queue);

    std::shared_ptr<Queue> queue_;
};

} // namespace vantle
