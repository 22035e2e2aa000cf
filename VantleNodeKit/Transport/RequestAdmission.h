#pragma once

#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <cstddef>
#include <optional>

namespace vantle {

// What a request's head earns before any of its body is read: a body of at most `maxBody`
// bytes, or an answer that goes out at once while the body is left unread. A peer that may
// not use a route thus never makes the node hold what it announces.
struct RequestAdmission {
    std::size_t maxBody = HTTPRequestParser::maxBodyBytes;
    std::optional<HTTPServerResponse> answer;

    static RequestAdmission body(std::size_t maxBytes) { return {maxBytes, std::nullopt}; }
    static RequestAdmission refused(HTTPServerResponse response) { return {0, std::move(response)}; }
};

} // namespace vantle
