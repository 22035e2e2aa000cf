#include "VantleNodeKit/Transport/RequestRest.h"

#include "VantleNodeKit/Transport/WebSocketCodec.h"
#include "VantleNodeKit/Transport/WebSocketError.h"

namespace vantle {
namespace {

// Framing (chunk sizes, a message's frame heads, pings before it) takes a few bytes per piece; more
// than the rest itself again is no honest peer's.
std::size_t rawLimit(std::size_t limit) {
    return 2 * limit + 1024;
}

} // namespace

RequestRest::RequestRest(Kind kind, std::size_t length, std::size_t limit)
    : kind_(kind), length_(length), limit_(limit) {
    if (kind == Kind::chunked) {
        decoder_.emplace(limit);
    }
}

RequestRest RequestRest::body(const HTTPRequestParser::Head& head, std::size_t limit) {
    return head.chunked ? RequestRest(Kind::chunked, 0, limit) : RequestRest(Kind::sized, head.contentLength, limit);
}

RequestRest RequestRest::firstMessage(std::size_t limit) {
    return RequestRest(Kind::message, 0, limit);
}

RequestRest::Progress RequestRest::take(std::string_view afterHead) {
    switch (kind_) {
    case Kind::sized:
        // A body longer than the route takes is answered 413 without being read.
        return afterHead.size() >= length_ || length_ > limit_ ? Progress::whole : Progress::awaiting;
    case Kind::chunked:
        return takeChunked(afterHead);
    case Kind::message:
        return takeMessage(afterHead);
    }
    return Progress::whole;
}

RequestRest::Progress RequestRest::takeChunked(std::string_view afterHead) {
    const bool fed = decoder_->feed(afterHead.substr(seen_));
    seen_ = afterHead.size();
    if (!fed || decoder_->isFinished()) {
        return Progress::whole;
    }
    return seen_ > rawLimit(limit_) ? Progress::overflowed : Progress::awaiting;
}

RequestRest::Progress RequestRest::takeMessage(std::string_view afterHead) {
    try {
        while (std::optional<WebSocketCodec::Decoded> decoded = WebSocketCodec::decode(afterHead.substr(seen_), limit_)) {
            seen_ += decoded->size;
            switch (decoded->frame.opcode) {
            case WebSocketCodec::Opcode::text:
            case WebSocketCodec::Opcode::binary:
                assembling_ = !decoded->frame.fin;
                if (!assembling_) {
                    return Progress::whole;
                }
                break;
            case WebSocketCodec::Opcode::continuation:
                if (assembling_ && decoded->frame.fin) {
                    return Progress::whole;
                }
                break;
            case WebSocketCodec::Opcode::close:
                return Progress::whole; // the connection's thread answers it
            case WebSocketCodec::Opcode::ping:
            case WebSocketCodec::Opcode::pong:
                break; // answered by the connection's thread, in order, once the message is here
            }
        }
    } catch (const WebSocketError&) {
        return Progress::whole; // the connection's thread ends it for the same fault
    }
    return afterHead.size() > rawLimit(limit_) ? Progress::overflowed : Progress::awaiting;
}

} // namespace vantle
