#pragma once

#include "Core/HTTPRequest.h"
#include "Core/HTTPResponse.h"
#include "Core/RoutedMessage.h"

#include <optional>
#include <string_view>

namespace vantle {

// Checks a hook or status-line request of a claude session and turns it into a message for
// the node plus the immediate reply. Pure: any number of connection threads may call it.
struct HookRouter {
    struct Result {
        HTTPResponse response;
        // Present only with status 200.
        std::optional<RoutedMessage> message;
    };

    // `token` is the hook token of this run. Failures answer 405 (not POST), 401 (token),
    // 404 (path) or 400 (body), in that order of checking, with an empty body.
    static Result route(const HTTPRequest& request, std::string_view token);
    // The failure route gives a request by its head alone (405, 401 or 404), before its
    // body is read; nothing when the body is worth reading.
    static std::optional<HTTPResponse> refusal(const HTTPRequest& head, std::string_view token);

    // Whether the node holds the request for a device's answer instead of replying now.
    static bool holdsResponse(const RoutedMessage& message);
};

} // namespace vantle
