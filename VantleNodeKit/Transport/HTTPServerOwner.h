#pragma once

#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"
#include "VantleNodeKit/Transport/RequestAdmission.h"
#include "VantleNodeKit/Transport/WebSocketMessage.h"

#include <memory>
#include <optional>
#include <string>

namespace vantle {

class HTTPConnection;

// What an HTTPServer asks of the one who runs it, for each request in turn: what its head earns,
// then an answer at hand at once, else serving it on its connection's thread. Called from the
// server's threads, several at once.
//
// An owner works out where a request goes once, from its head: it names that in its admission's
// `route`, which the server hands back with the request to answerAtOnce and serve, never reading it
// itself. So the route travels with the request through everything that happens between (the wait
// for a place or for the rest of the request, the hand-over to another thread), in the owner's own
// terms, without this layer knowing them.
class HTTPServerOwner {
public:
    virtual ~HTTPServerOwner() = default;

    // Judges a request by its head (its body still empty) and the peer's address. A failure to
    // judge (an exception) answers the request 500 without reading its body.
    virtual RequestAdmission admit(const HTTPServerRequest& head, const std::optional<std::string>& peerAddress) = 0;
    // What a WebSocket's first message proves (see RequestAdmission::firstMessage): the credential it names,
    // and the message that lets the peer go when that credential holds its share of places already.
    struct MessageProof {
        std::string proof;
        std::string overShare;
    };
    // Judges the first message of a WebSocket whose handshake was answered, on the accepting thread
    // that awaited it and before the connection takes a place: a message that proves a credential
    // holding its share is answered with its `overShare` and closed there, never served, and one
    // within it takes a proven place. Nothing when the message proves nothing: the connection is served
    // unproven, and its thread may prove it later. A failure to judge (an exception) proves nothing.
    virtual std::optional<MessageProof> proofIn(const HTTPServerRequest&, const WebSocketMessage&, int) {
        return std::nullopt;
    }
    // The answer to a request without a body that is at hand without waiting on anything; nothing
    // when the request is to be served. Asked on the accepting thread.
    virtual std::optional<HTTPServerResponse> answerAtOnce(const HTTPServerRequest& request, int route) = 0;
    // Serves a request read whole on its connection's thread, which may wait on the peer. A request
    // left unanswered when this returns (or throws) is answered 500, unless the connection was taken.
    virtual void serve(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
                       int route) = 0;
};

} // namespace vantle
