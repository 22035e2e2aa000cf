#pragma once

#include "VantleNodeKit/Transport/ChunkedDecoder.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantle {

// What an unproven request sends after its head, awaited without a thread of its own: a small
// body, or the first message of a WebSocket whose handshake was answered. It tells from the bytes as
// they arrive when the connection may go on to a thread that will not wait on its peer: the rest is
// whole, or its framing is broken (which that thread answers as it would have). A peer that sends far
// more than the rest may hold before it is whole (pings, chunk framing) has overflowed and is closed.
class RequestRest {
public:
    enum class Progress { awaiting, whole, overflowed };

    // A body framed by `head`, of at most `limit` bytes.
    static RequestRest body(const HTTPRequestParser::Head& head, std::size_t limit);
    // A WebSocket's first text or binary message, of at most `limit` bytes.
    static RequestRest firstMessage(std::size_t limit);

    bool isFirstMessage() const { return kind_ == Kind::message; }
    // Looks at the bytes after the head, all of them so far; what it looked at before is passed by.
    Progress take(std::string_view afterHead);

private:
    enum class Kind { sized, chunked, message };

    RequestRest(Kind kind, std::size_t length, std::size_t limit);

    Progress takeChunked(std::string_view afterHead);
    Progress takeMessage(std::string_view afterHead);

    Kind kind_;
    // The body's length when sized.
    std::size_t length_;
    std::size_t limit_;
    std::optional<ChunkedDecoder> decoder_;
    // The bytes after the head already looked at: fed to the decoder, or whole frames passed by.
    std::size_t seen_ = 0;
    bool assembling_ = false;
};

} // namespace vantle
