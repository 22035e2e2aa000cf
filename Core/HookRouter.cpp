/*
 * Admits a post in three steps: token, then route, then body, so a wrong token is turned away
 * before anything else is parsed. The first two steps live in refusal, which a caller can run
 * alone; route runs it again and relies on its success when it indexes the path pieces.
 */
#include "Core/HookRouter.h"

#include "Platform/ConstantTime.h"

#include <vector>

namespace vantle {

namespace {

std::vector<std::string_view> pathPieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view piece = path.substr(0, slash);
        // Dropping empty pieces makes "/hook/<id>/" and "//hook/<id>" split into the same two
        // pieces as "/hook/<id>".
        if (!piece.empty())
            pieces.push_back(piece);
        // Without a slash left, npos + 1 would wrap to 0 and the loop would never end, so the
        // whole remainder is dropped.
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return pieces;
}

std::optional<RoutedMessage::Payload> payloadOf(std::string_view kind, std::string_view body) {
    if (kind == "hook") {
        auto envelope = HookEnvelope::decode(body);
        if (!envelope)
            return std::nullopt;
        return RoutedMessage::Payload{RoutedMessage::Payload::Hook{std::move(*envelope)}};
    }
    // Anything but "hook" is taken as a status line, which holds only because refusal has already
    // limited the kinds to two.
    auto report = JSONValue::decode(body);
    if (!report)
        return std::nullopt;
    return RoutedMessage::Payload{RoutedMessage::Payload::StatusLine{std::move(*report)}};
}

} // namespace

std::optional<HookRouter::Refusal> HookRouter::refusal(const Post& post, std::string_view token) {
    if (!post.token || !ConstantTime::equal(*post.token, token))
        return Refusal::wrongToken;
    auto pieces = pathPieces(post.route);
    // The size test comes first: a parsed id proves that pieces[0] exists for the next check.
    auto routeID = pieces.size() == 2 ? UUID::parse(pieces[1]) : std::nullopt;
    if (!routeID || (pieces[0] != "hook" && pieces[0] != "statusline"))
        return Refusal::unknownRoute;
    return std::nullopt;
}

std::expected<RoutedMessage, HookRouter::Refusal> HookRouter::route(const Post& post,
                                                                    std::string_view token) {
    if (auto refused = refusal(post, token))
        return std::unexpected(*refused);
    auto pieces = pathPieces(post.route);
    auto payload = payloadOf(pieces[0], post.body);
    if (!payload)
        return std::unexpected(Refusal::unreadableBody);
    // Dereferencing needs no check, since refusal already parsed this same piece.
    return RoutedMessage{*UUID::parse(pieces[1]), std::move(*payload), std::nullopt};
}

bool HookRouter::holdsResponse(const RoutedMessage& message) {
    auto hook = message.payload.as<RoutedMessage::Payload::Hook>();
    return hook && hook->envelope.event.is<HookEvent::PermissionRequest>();
}

} // namespace vantle
