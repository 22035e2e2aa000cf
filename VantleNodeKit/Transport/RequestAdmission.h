#pragma once

#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace vantle {

// What a request's head earns before any of its body is read: a body of at most `maxBody`
// bytes, or an answer that goes out at once while the body is left unread. A peer that may
// not use a route thus never makes the node hold what it announces.
//
// `firstMessage` is for a WebSocket whose peer proves itself with its first message: the server
// answers the handshake and reads that message, of at most `maxBytes`, before the request is
// served, closing the connection when it has not come within `deadline`.
//
// `proof` names the credential the head passed (a device's token, the hook token, the admin
// secret), or that a WebSocket's first message proved (see HTTPServerOwner::proofIn); a request
// with one is proven and keeps its place however crowded the node is. It is a key for counting,
// never written anywhere.
//
// `route` is the owner's own name for where the request goes (see HTTPServerOwner), handed back
// with the request; the server never reads it.
struct RequestAdmission {
    struct FirstMessage {
        std::size_t maxBytes;
        std::chrono::milliseconds deadline;
    };

    std::size_t maxBody = HTTPRequestParser::maxBodyBytes;
    std::optional<HTTPServerResponse> answer;
    std::optional<std::string> proof;
    std::optional<FirstMessage> firstMessage;
    int route = 0;

    static RequestAdmission body(std::size_t maxBytes) { return {maxBytes, std::nullopt, std::nullopt, std::nullopt}; }
    static RequestAdmission proven(std::size_t maxBytes, std::string proof) {
        return {maxBytes, std::nullopt, std::move(proof), std::nullopt};
    }
    static RequestAdmission refused(HTTPServerResponse response) {
        return {0, std::move(response), std::nullopt, std::nullopt};
    }
    static RequestAdmission webSocket(std::size_t maxBody, FirstMessage firstMessage) {
        return {maxBody, std::nullopt, std::nullopt, firstMessage};
    }
};

} // namespace vantle
