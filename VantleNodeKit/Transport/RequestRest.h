#pragma once

#include "VantleNodeKit/Transport/ChunkedDecoder.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/WebSocketMessage.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantle {

// What an unproven request sends after its head, awaited without a thread of its own: a small
// body, or the first message of a WebSocket whose handshake was answered (after the body the handshake
// carried, if any). It tells from the bytes as they arrive when the connection may go on to a thread
// that will not wait on its peer: the rest is whole, or its framing is broken (which that thread answers
// as it would have). A peer that sends far more than the rest may hold before it is whole (pings, chunk
// framing) has overflowed and is closed, and so is a handshake's body whose framing breaks: its 101 went
// out already, so no answer can tell it why.
class RequestRest {
public:
    enum class Progress { awaiting, whole, overflowed };

    // A body framed by `head`, of at most `limit` bytes.
    static RequestRest body(const HTTPRequestParser::Head& head, std::size_t limit);
    // A WebSocket's first text or binary message, of at most `limit` bytes, after the body (of at most
    // `bodyLimit` bytes) that its handshake `head` frames, if any.
    static RequestRest firstMessage(const HTTPRequestParser::Head& head, std::size_t bodyLimit,
                                    std::size_t limit);

    bool isFirstMessage() const { return kind_ == Kind::message; }
    // Looks at the bytes after the head, all of them so far; what it looked at before is passed by.
    Progress take(std::string_view afterHead);
    // The bytes after the head that the body took, once it is whole: a first message begins after them.
    std::size_t bodyBytes() const { return bodyEnd_.value_or(0); }
    // The first message once it arrived whole; none before, for a body, and when the peer closed or broke
    // its framing instead.
    const std::optional<WebSocketMessage>& message() const { return message_; }

private:
    enum class Kind { body, message };

    RequestRest(Kind kind, const HTTPRequestParser::Head& head, std::size_t bodyLimit,
                std::size_t messageLimit);

    // Whether the body is whole, or its framing broken or over its limit (bodyEnd_ stays empty then).
    Progress takeBody(std::string_view afterHead);
    Progress takeMessage(std::string_view afterHead);

    Kind kind_;
    // The body's length when it is sized.
    std::size_t length_;
    std::size_t bodyLimit_;
    std::size_t messageLimit_;
    std::optional<ChunkedDecoder> decoder_;
    // Where the body ended, once it is whole.
    std::optional<std::size_t> bodyEnd_;
    // The bytes after the head already looked at: fed to the decoder, or whole frames passed by.
    std::size_t seen_ = 0;
    // The message whose fragments are arriving, then the whole one.
    std::optional<WebSocketMessage> assembling_;
    std::optional<WebSocketMessage> message_;
};

} // namespace vantle
