#pragma once

#include "VantleNodeKit/Transport/WebSocket.h"

#include <memory>

namespace vantle {

// Joins two WebSocket connections message for message, text as text and binary as binary, as a
// relay between a device and another machine does. A message for a side that has already closed is
// dropped; reading goes on until the reading side ends.
struct WebSocketPump {
    // Copies `far` to `near` on a thread of its own, closing `near` when `far` ends, and `near` to
    // `far` on the calling thread. Returns once both copies are over and both connections closed.
    static void join(const std::shared_ptr<WebSocket>& near, const std::shared_ptr<WebSocket>& far);
};

} // namespace vantle
