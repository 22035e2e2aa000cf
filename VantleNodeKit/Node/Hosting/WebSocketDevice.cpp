/*
 * Hands a device's text and terminal output to its WebSocket, whose state alone decides whether
 * the device counts as closed.
 */
#include "VantleNodeKit/Node/Hosting/WebSocketDevice.h"

#include "VantleNodeKit/Transport/WebSocket.h"

namespace vantle {

WebSocketDevice::WebSocketDevice(std::shared_ptr<WebSocket> socket) : connection(std::move(socket)) {}

bool WebSocketDevice::sendText(Message text) {
    if (connection->isClosed())
        return false;
    connection->sendText(*text);
    // Sending can itself end the connection, so its state is read again.
    return !connection->isClosed();
}

bool WebSocketDevice::sendOutput(Message bytes, Written written, Stream stream) {
    return connection->sendBulk(std::move(bytes), std::move(written), stream);
}

// TerminalFanout drops this many sizes from its newest frames, so the count must be exact.
std::size_t WebSocketDevice::withdrawOutput(Stream stream) {
    return connection->withdrawBulk(stream);
}

void WebSocketDevice::close() {
    connection->close();
}

bool WebSocketDevice::isClosed() const {
    return connection->isClosed();
}

} // namespace vantle
