#include "VantleNodeKit/Node/Server/HookEndpoint.h"

#include "Core/HookResponse.h"
#include "Core/HookRouter.h"
#include "Platform/Blocking.h"

namespace vantle {

namespace {

// The header that carries the hook token of this run.
constexpr std::string_view tokenHeader = "x-vantle-token";

HookRouter::Post postOf(const HTTPServerRequest& request) {
    const auto token = request.headers.find(tokenHeader);
    return {request.path,
            token == request.headers.end() ? std::nullopt : std::optional<std::string_view>(token->second),
            request.body};
}

// Refusals carry no body.
HTTPServerResponse refused(HookRouter::Refusal refusal) {
    switch (refusal) {
    case HookRouter::Refusal::wrongToken:
        return HTTPServerResponse::jsonText({}, 401);
    case HookRouter::Refusal::unknownRoute:
        return HTTPServerResponse::jsonText({}, 404);
    case HookRouter::Refusal::unreadableBody:
        return HTTPServerResponse::jsonText({}, 400);
    }
    std::unreachable();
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
    if (auto refusedByHead = refusal(node, request)) {
        connection->respond(std::move(*refusedByHead));
        return;
    }
    std::expected<RoutedMessage, HookRouter::Refusal> routed =
        HookRouter::route(postOf(request), node->hookToken);
    if (!routed) {
        connection->respond(refused(routed.error()));
        return;
    }
    if (!HookRouter::holdsResponse(*routed)) {
        // Answered once the node has taken the post and told the devices.
        handOver(node, *routed, nullptr);
        connection->respond(HTTPServerResponse::jsonText(HookResponse::acknowledge()));
        return;
    }
    const RoutedMessage held = routed->holding(UUID::random());
    handOver(node, held, connection);
    hold(node, connection, held, limit);
}

std::optional<HTTPServerResponse> HookEndpoint::refusal(const std::shared_ptr<Node>& node,
                                                        const HTTPServerRequest& head) {
    if (head.method != "POST")
        return HTTPServerResponse::jsonText({}, 405);
    if (auto refusal = HookRouter::refusal(postOf(head), node->hookToken))
        return refused(*refusal);
    return std::nullopt;
}

} // namespace vantle
