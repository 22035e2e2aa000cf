#include "Core/HookRouter.h"

#include "Core/HookResponse.h"
#include "Platform/ConstantTime.h"

#include <vector>

namespace vantle {

namespace {

constexpr const char* tokenHeader = "x-vantle-token";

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

std::optional<HTTPResponse> HookRouter::refusal(const HTTPRequest& head, std::string_view token) {
    if (head.method != "POST")
        return HTTPResponse{405, {}};
    if (!hasToken(head, token))
        return HTTPResponse{401, {}};
    auto pieces = pathPieces(head.path);
    auto routeID = pieces.size() == 2 ? UUID::parse(pieces[1]) : std::nullopt;
    if (!routeID || (pieces[0] != "hook" && pieces[0] != "statusline"))
        return HTTPResponse{404, {}};
    return std::nullopt;
}

HookRouter::Result HookRouter::route(const HTTPRequest& request, std::string_view token) {
    if (auto refused = refusal(request, token))
        return {std::move(*refused), std::nullopt};
    auto pieces = pathPieces(request.path);
    auto routeID = UUID::parse(pieces[1]);
    auto payload = payloadOf(pieces[0], request.body);
    if (!payload)
        return {HTTPResponse{400, {}}, std::nullopt};
    return {HTTPResponse{200, HookResponse::acknowledge()},
            RoutedMessage{*routeID, std::move(*payload), std::nullopt}};
}

bool HookRouter::holdsResponse(const RoutedMessage& message) {
    auto hook = message.payload.as<RoutedMessage::Payload::Hook>();
    return hook && hook->envelope.event.is<HookEvent::PermissionRequest>();
}

} // namespace vantle
