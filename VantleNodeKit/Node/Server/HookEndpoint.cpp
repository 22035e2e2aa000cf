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

HTTPServerResponse json(std::string body, int status = 200) {
    return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

void handOver(const std::shared_ptr<Node>& node, const RoutedMessage& message,
              std::shared_ptr<HTTPConnection> holding) {
    const auto handle = [](std::shared_ptr<Node> node, RoutedMessage message,
                           std::shared_ptr<HTTPConnection> holding) -> Task<void> {
        node->handle(std::move(message), std::move(holding));
        co_return;
    };
    blocking(node->executor, handle(node, message, std::move(holding)));
}

// Waits for the node's answer. A hang-up is told to the node, which drops the request. So is the end of
// the wait: claude then gets an empty answer and decides in its own terminal, and no device is left with
// a request that nobody waits for any more.
void hold(const std::shared_ptr<Node>& node, const std::shared_ptr<HTTPConnection>& connection,
          const RoutedMessage& message, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!connection->isFinished()) {
        if (std::chrono::steady_clock::now() >= deadline ||
            connection->waitUntilClosed(HookEndpoint::hangUpCheckSeconds)) {
            handOver(node, {message.routeID, {RoutedMessage::Payload::RequestClosed{}}, message.requestID},
                     nullptr);
            break;
        }
    }
    if (!connection->isFinished())
        connection->respond(HTTPServerResponse{});
}

} // namespace

void HookEndpoint::serve(const std::shared_ptr<Node>& node, const std::shared_ptr<HTTPConnection>& connection,
                         const HTTPServerRequest& request, std::chrono::milliseconds limit) {
    HookRouter::Result routed = HookRouter::route(coreRequest(request), node->hookToken);
    if (!routed.message) {
        connection->respond(json(std::move(routed.response.body), routed.response.status));
        return;
    }
    if (!HookRouter::holdsResponse(*routed.message)) {
        // Answered once the node has taken the post and told the devices.
        handOver(node, *routed.message, nullptr);
        connection->respond(json(std::move(routed.response.body)));
        return;
    }
    const RoutedMessage held = routed.message->holding(UUID::random());
    handOver(node, held, connection);
    hold(node, connection, held, limit);
}

std::optional<HTTPServerResponse> HookEndpoint::refusal(const std::shared_ptr<Node>& node,
                                                        const HTTPServerRequest& head) {
    std::optional<HTTPResponse> refused = HookRouter::refusal(coreRequest(head), node->hookToken);
    if (!refused)
        return std::nullopt;
    return json(std::move(refused->body), refused->status);
}

} // namespace vantle
