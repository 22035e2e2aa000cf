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

RequestRest::RequestRest(Kind kind, const HTTPRequestParser::Head& head, std::size_t bodyLimit,
                         std::size_t messageLimit)
    : kind_(kind), length_(head.chunked ? 0 : head.contentLength), bodyLimit_(bodyLimit),
      messageLimit_(messageLimit) {
    if (head.chunked) {
        decoder_.emplace(bodyLimit);
    }
}

RequestRest RequestRest::body(const HTTPRequestParser::Head& head, std::size_t limit) {
    return RequestRest(Kind::body, head, limit, 0);
}

RequestRest RequestRest::firstMessage(const HTTPRequestParser::Head& head, std::size_t bodyLimit,
                                      std::size_t limit) {
    return RequestRest(Kind::message, head, bodyLimit, limit);
}

RequestRest::Progress RequestRest::take(std::string_view afterHead) {
    if (!bodyEnd_) {
        const Progress body = takeBody(afterHead);
        if (kind_ == Kind::body || body != Progress::whole) {
            return body;
        }
        // A handshake's body whose framing broke or that outgrew its limit: its 101 went out already.
        if (!bodyEnd_) {
            return Progress::overflowed;
        }
        seen_ = *bodyEnd_;
    } else if (kind_ == Kind::body) {
        return Progress::whole;
    }
    return takeMessage(afterHead);
}

RequestRest::Progress RequestRest::takeBody(std::string_view afterHead) {
    if (!decoder_) {
        // A body longer than the route takes is answered 413 without being read.
        if (length_ > bodyLimit_) {
            return Progress::whole;
        }
        if (afterHead.size() < length_) {
            return Progress::awaiting;
        }
        bodyEnd_ = length_;
        return Progress::whole;
    }
    const bool fed = decoder_->feed(afterHead.substr(seen_));
    seen_ = afterHead.size();
    if (fed && decoder_->isFinished()) {
        bodyEnd_ = decoder_->framedBytes();
    }
    if (!fed || bodyEnd_) {
        return Progress::whole;
    }
    return seen_ > rawLimit(bodyLimit_) ? Progress::overflowed : Progress::awaiting;
}

RequestRest::Progress RequestRest::takeMessage(std::string_view afterHead) {
    try {
        while (std::optional<WebSocketCodec::Decoded> decoded =
                   WebSocketCodec::decode(afterHead.substr(seen_), messageLimit_)) {
            seen_ += decoded->size;
            WebSocketCodec::Frame& frame = decoded->frame;
            switch (frame.opcode) {
            case WebSocketCodec::Opcode::text:
                assembling_ = WebSocketMessage::text(std::move(frame.payload));
                break;
            case WebSocketCodec::Opcode::binary:
                assembling_ = WebSocketMessage::binary(std::move(frame.payload));
                break;
            case WebSocketCodec::Opcode::continuation:
                if (assembling_) {
                    assembling_->data += frame.payload;
                }
                break;
            case WebSocketCodec::Opcode::close:
                return Progress::whole; // the connection's thread answers it
            case WebSocketCodec::Opcode::ping:
            case WebSocketCodec::Opcode::pong:
                continue; // answered by the connection's thread, in order, once the message is here
            }
            if (assembling_ && frame.fin) {
                message_ = std::move(assembling_);
                return Progress::whole;
            }
        }
    } catch (const WebSocketError&) {
        return Progress::whole; // the connection's thread ends it for the same fault
    }
    return afterHead.size() - *bodyEnd_ > rawLimit(messageLimit_) ? Progress::overflowed : Progress::awaiting;
}

} // namespace vantle
