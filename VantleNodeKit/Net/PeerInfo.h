#pragma once

#include "VantleNodeKit/Net/NetHub.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The name another machine's node gives itself, asked through the mesh helper's window.
struct PeerInfo {
    static constexpr double timeoutSeconds = 10;

    // GET /peer/<id>/api/info: the node's name when it answers 200 with a name a node may have;
    // none on any failure.
    static std::optional<std::string> name(std::string_view id, const NetHub::Window& window,
                                           const std::string& secret);
    // The id as one path segment: every byte but ASCII letters and digits percent-encoded.
    static std::string encodedSegment(std::string_view id);
};

} // namespace vantle
