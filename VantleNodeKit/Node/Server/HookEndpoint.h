#pragma once

#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"

#include <chrono>
#include <memory>

namespace vantle {

// Where claude's hooks and status line post. A post is checked, handed to the node, and answered once
// the node has taken it; a permission request is held open on its connection's thread until a device
// answers it through the node, claude hangs up, or the wait runs out.
struct HookEndpoint {
    // claude itself gives up on a permission hook after 600 s.
    static constexpr std::chrono::seconds holdLimit{630};
    // How soon a hang-up of a held request is noticed.
    static constexpr double hangUpCheckSeconds = 0.2;

    // Runs on the connection's thread, never on the node's. A permission request is held up to `limit`.
    static void serve(const std::shared_ptr<Node>& node, const std::shared_ptr<HTTPConnection>& connection,
                      const HTTPServerRequest& request, std::chrono::milliseconds limit = holdLimit);
    // The answer to a post that is refused by its head alone (method, token, path); nothing when its
    // body is to be read.
    static std::optional<HTTPServerResponse> refusal(const std::shared_ptr<Node>& node,
                                                     const HTTPServerRequest& head);
};

} // namespace vantle
