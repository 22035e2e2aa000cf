#pragma once

#include "VantleNodeKit/Transport/WebSocket.h"

#include <cstddef>
#include <memory>

namespace vantle {

// Joins two WebSocket connections message for message, text as text and binary as binary, as a
// relay between a device and another machine does. A message for a side that has already closed is
// dropped; reading goes on until the reading side ends.
//
// The near side is the device, whose link may be slower than what the far side sends (a terminal's
// flood, a screen's updates): binary messages for it wait behind its text messages, and once
// `nearBacklog` bytes of them are queued for it, reading from the far side waits until some have gone
// out. So a slow device slows the sender, which then treats it as it treats any slow device, instead
// of filling the near queue until the connection is dropped.
struct WebSocketPump {
    static constexpr std::size_t nearBacklog = 1024 * 1024;

    // Copies `far` to `near` on a thread of its own, closing `near` when `far` ends, and `near` to
    // `far` on the calling thread. Returns once both copies are over and both connections closed.
    static void join(const std::shared_ptr<WebSocket>& near, const std::shared_ptr<WebSocket>& far,
                     std::size_t backlog = nearBacklog);
};

} // namespace vantle
