#pragma once

#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <string>

namespace vantle::test {

// The body a response sends, read as the connection reads it: from memory or from its file.
inline std::string sentBody(const HTTPServerResponse& response) {
    std::string bytes;
    std::string room;
    while (bytes.size() < response.bodySize()) {
        const std::optional<std::string_view> piece = response.bodyPiece(room, bytes.size(), 4096);
        if (!piece) {
            break;
        }
        bytes += *piece;
    }
    return bytes;
}

} // namespace vantle::test
