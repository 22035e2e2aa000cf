#pragma once

#include "VantleNodeKit/Node/Hosting/DeviceSink.h"

#include <memory>

namespace vantle {

class WebSocket;

// A device connected over a WebSocket. The connection's own writer sends or queues every message, text
// ahead of terminal output, so sending never waits for the device; a device that stops reading is
// disconnected by it, and sending then reports the connection closed.
class WebSocketDevice final : public DeviceSink {
public:
    explicit WebSocketDevice(std::shared_ptr<WebSocket> socket);

    const std::shared_ptr<WebSocket>& socket() const { return connection; }

    bool sendText(Message text) override;
    bool sendOutput(Message bytes, Written written, Stream stream) override;
    std::size_t withdrawOutput(Stream stream) override;
    void close() override;
    bool isClosed() const override;

private:
    const std::shared_ptr<WebSocket> connection;
};

} // namespace vantle
