#pragma once

#include "VantleNodeKit/Net/Gateway.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServerOwner.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/WebSocketMessage.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace vantle {

// The WebSocket through which a device talks to the node: every message it sends is handed to the node
// and handled to its end before the next one is read, so a device's messages never overtake each other.
struct DeviceEndpoint {
    // Until a device has proved itself, it gets little room and little time: anyone on the network can
    // open the socket. The same as a device relayed to another machine gets.
    static constexpr std::size_t unauthenticatedMessageLimit = Gateway::unauthenticatedMessageLimit;
    static constexpr std::chrono::seconds authenticationDeadline = Gateway::authenticationDeadline;
    static constexpr std::size_t unauthenticatedQueueLimit = Gateway::unauthenticatedQueueLimit;

    static constexpr std::string_view undecodable = "알 수 없는 메시지예요";

    // What a device's first message proves, judged before its connection has a place or a thread: an
    // `auth` whose token the node takes counts under it, as the device's requests do, and past its share
    // the device is let go with why before the node authenticates it. So a tab reconnecting in a loop
    // costs no thread and no state built for it, and nothing it sent after its `auth` is done.
    static std::optional<HTTPServerOwner::MessageProof>
    proofIn(const Node& node, const HTTPServerRequest& request, const WebSocketMessage& first);
    // Runs on the connection's thread and returns when the device has gone.
    static void serve(const std::shared_ptr<Node>& node, const std::shared_ptr<HTTPConnection>& connection,
                      const HTTPServerRequest& request);
};

} // namespace vantle
