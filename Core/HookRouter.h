#pragma once

#include "Core/RoutedMessage.h"

#include <expected>
#include <optional>
#include <string_view>

namespace vantle {

// Checks a post of a claude session's hook or status-line command and turns it into a message for
// the node. Pure: any number of connection threads may call it.
struct HookRouter {
    // A post as it arrived, whatever carried it.
    struct Post {
        // "/hook/<route id>" or "/statusline/<route id>": which report, for which session.
        std::string_view route;
        // The token the post carried; nothing when it carried none.
        std::optional<std::string_view> token;
        std::string_view body;
    };

    // Why a post is refused, in the order of checking.
    enum class Refusal { wrongToken, unknownRoute, unreadableBody };

    // `token` is the hook token of this run.
    static std::expected<RoutedMessage, Refusal> route(const Post& post, std::string_view token);
    // The refusal a post earns by its token and route alone, before its body is read; nothing when the
    // body is worth reading.
    static std::optional<Refusal> refusal(const Post& post, std::string_view token);

    // Whether the node holds the request for a device's answer instead of replying now.
    static bool holdsResponse(const RoutedMessage& message);
};

} // namespace vantle
