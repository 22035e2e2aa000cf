#include "Core/HookRouter.h"

#include "Core/HookResponse.h"
#include "Platform/ConstantTime.h"

#include <vector>

namespace vantle {

namespace {

constexpr const char* tokenHeader = "x-vantle-token";

HookRouter::Result failure(int status) {
    return {HTTPResponse{status, {}}, std::nullopt};
}

std::vector<std::string_view> pathPieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view piece = path.substr(0, slash);
        if (!piece.empty())
            pieces.push_back(piece);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return pieces;
}

bool hasToken(const HTTPRequest& request, std::string_view token) {
    const std::string* sent = request.header(tokenHeader);
    return sent && ConstantTime::equal(*sent, token);
}

std::optional<RoutedMessage::Payload> payloadOf(std::string_view kind, const std::string& body) {
    if (kind == "hook") {
        auto envelope = HookEnvelope::decode(body);
        if (!envelope)
            return std::nullopt;
        return RoutedMessage::Payload{RoutedMessage::Payload::Hook{std::move(*envelope)}};
    }
    auto report = JSONValue::decode(body);
    if (!report)
        return std::nullopt;
    return RoutedMessage::Payload{RoutedMessage::Payload::StatusLine{std::move(*report)}};
}

} // namespace

HookRouter::Result HookRouter::route(const HTTPRequest& request, std::string_view token) {
    if (request.method != "POST")
        return failure(405);
    if (!hasToken(request, token))
        return failure(401);
    auto pieces = pathPieces(request.path);
    auto routeID = pieces.size() == 2 ? UUID::parse(pieces[1]) : std::nullopt;
    if (!routeID || (pieces[0] != "hook" && pieces[0] != "statusline"))
        return failure(404);
    auto payload = payloadOf(pieces[0], request.body);
    if (!payload)
        return failure(400);
    return {HTTPResponse{200, HookResponse::acknowledge()},
            RoutedMessage{*routeID, std::move(*payload), std::nullopt}};
}

bool HookRouter::holdsResponse(const RoutedMessage& message) {
    auto hook = message.payload.as<RoutedMessage::Payload::Hook>();
    return hook && hook->envelope.event.is<HookEvent::PermissionRequest>();
}

} // namespace vantle
