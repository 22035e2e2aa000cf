/*
 * Joins and splits terminal frames at a fixed offset: bytes 0 to 15 identify the session, and byte
 * 16 starts the data.
 */
#include "Wire/TerminalFrame.h"

#include <algorithm>

namespace vantle {

std::string TerminalFrame::encode(const UUID& session, std::string_view data) {
    std::string frame;
    frame.reserve(headerSize + data.size());
    frame.append(reinterpret_cast<const char*>(session.bytes().data()), headerSize);
    frame.append(data);
    return frame;
}

std::optional<TerminalFrame> TerminalFrame::decode(std::string_view frame) {
    // Exactly 16 bytes is accepted and gives empty data; 15 is refused.
    if (frame.size() < headerSize)
        return std::nullopt;
    UUID::Bytes bytes;
    std::ranges::copy(frame.substr(0, headerSize), bytes.begin());
    return TerminalFrame{UUID(bytes), std::string(frame.substr(headerSize))};
}

} // namespace vantle
