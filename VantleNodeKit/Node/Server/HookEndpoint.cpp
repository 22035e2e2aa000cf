#include "VantleNodeKit/Node/Server/HookEndpoint.h"

#include "Core/HookRouter.h"
#include "Platform/Blocking.h"

namespace vantle {

namespace {

HTTPRequest coreRequest(const HTTPServerRequest& request) {
    HTTPRequest plain{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers)
        plain.setHeader(name, value);
    return plain;
}

HTTPServerResponse json(std::string body) {
    return {200, {{"Content-Type", "application/json"}}, std::move(body)};
}

// Waits for the node's answer. A hang-up is told to the node, which drops the request; after the
// deadline claude gets an empty answer and decides in its own terminal.
void hold(const std::shared_ptr<Node>& node, const std::shared_ptr<HTTPConnection>& connection,
          const RoutedMessage& message) {
    const auto deadline = std::chrono::steady_clock::now() + HookEndpoint::holdLimit;
    while (!connection->isFinished() && std::chrono::steady_clock::now() < deadline) {
        if (connection->waitUntilClosed(HookEndpoint::hangUpCheckSeconds)) {
            const RoutedMessage closed{
                message.routeID, {RoutedMessage::Payload::RequestClosed{}}, message.requestID};
            const auto tell = [](std::shared_ptr<Node> node, RoutedMessage closed) -> Task<void> {
                node->handle(std::move(closed), nullptr);
                co_return;
            };
            blocking(node->executor, tell(node, closed));
            break;
        }
    }
    if (!connection->isFinished())
        connection->respond(HTTPServerResponse{});
}

} // namespace

void HookEndpoint::serve(const std::shared_ptr<Node>& node, const std::shared_ptr<HTTPConnection>& connection,
                         const HTTPServerRequest& request) {
    HookRouter::Result routed = HookRouter::route(coreRequest(request), node->hookToken);
    if (!routed.message) {
        connection->respond({routed.response.status,
                             {{"Content-Type", "application/json"}},
                             std::move(routed.response.body)});
        return;
    }
    const bool held = HookRouter::holdsResponse(*routed.message);
    RoutedMessage message = held ? routed.message->holding(UUID::random()) : std::move(*routed.message);
    const auto handOver = [](std::shared_ptr<Node> node, RoutedMessage message,
                             std::shared_ptr<HTTPConnection> holding) -> Task<void> {
        node->handle(std::move(message), std::move(holding));
        co_return;
    };
    blocking(node->executor, handOver(node, message, held ? connection : nullptr));
    if (held)
        hold(node, connection, message);
    else
        connection->respond(json(std::move(routed.response.body)));
}

} // namespace vantle
