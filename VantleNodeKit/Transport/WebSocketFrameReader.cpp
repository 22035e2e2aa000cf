/*
 * Collects received bytes in append and decodes them from front_ in next, which moves front_ past
 * each frame taken.
 */
#include "VantleNodeKit/Transport/WebSocketFrameReader.h"

namespace vantle {

void WebSocketFrameReader::append(std::string_view bytes) {
    // With 60 of 100 bytes spent, the 40 left move down; with 40 spent, nothing moves yet.
    if (front_ > 0 && front_ >= buffer_.size() / 2) {
        buffer_.erase(0, front_);
        front_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<WebSocketCodec::Frame> WebSocketFrameReader::next(std::size_t limit) {
    std::optional<WebSocketCodec::Decoded> decoded =
        WebSocketCodec::decode(std::string_view(buffer_).substr(front_), limit);
    if (!decoded) {
        return std::nullopt;
    }
    front_ += decoded->size;
    if (front_ == buffer_.size()) {
        buffer_.clear();
        front_ = 0;
    }
    return std::move(decoded->frame);
}

} // namespace vantle
