#pragma once

#include "Platform/UUID.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The binary WebSocket frame of terminal bytes, in both directions: the session's UUID as
// its 16 raw bytes (RFC 4122 order), then the bytes unchanged. No length, no kind, no padding.
struct TerminalFrame {
    static constexpr std::size_t headerSize = 16;

    UUID session{};
    std::string data{};

    static std::string encode(const UUID& session, std::string_view data);
    // Nothing for a frame shorter than the header.
    static std::optional<TerminalFrame> decode(std::string_view frame);

    bool operator==(const TerminalFrame&) const = default;
};

} // namespace vantle
