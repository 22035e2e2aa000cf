#pragma once

#include "VantleNodeKit/Node/Hosting/DeviceSink.h"

#include <memory>

namespace vantle {

class WebSocket;

// A device connected over a WebSocket. The connection's own writer queues every message, so sending
// never waits for the device, and a device that falls too far behind is disconnected by it: sending
// then reports the connection closed.
class WebSocketDevice final : public DeviceSink {
public:
    explicit WebSocketDevice(std::shared_ptr<WebSocket> socket);

    const std::shared_ptr<WebSocket>& socket() const { return connection; }

    bool sendText(Message text) override;
    bool sendBinary(Message bytes) override;
    void close() override;
    bool isClosed() const override;

private:
    const std::shared_ptr<WebSocket> connection;
};

} // namespace vantle
