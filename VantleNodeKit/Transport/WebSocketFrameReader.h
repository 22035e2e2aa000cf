#pragma once

#include "VantleNodeKit/Transport/WebSocketCodec.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Received bytes not yet decoded into frames. Frames are taken from a moving front and
// the buffer is compacted only once most of it is spent, so one read that holds
// thousands of small frames costs time linear in its size.
class WebSocketFrameReader {
public:
    void append(std::string_view bytes);
    // The next whole frame; nothing while it is incomplete. Throws WebSocketError for an
    // unknown opcode or a payload over `limit`.
    std::optional<WebSocketCodec::Frame> next(std::size_t limit = WebSocketCodec::maxPayload);
    std::size_t pending() const { return buffer_.size() - front_; }

private:
    std::string buffer_;
    std::size_t front_ = 0;
};

} // namespace vantle
