#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// WebSocket frames to bytes and back, and the handshake's accept value. Lenient on what
// it reads: reserved bits are ignored, masked and unmasked frames are accepted from
// either side, and control-frame and fragmentation rules are left to the connection.
struct WebSocketCodec {
    enum class Opcode : std::uint8_t {
        continuation = 0,
        text = 1,
        binary = 2,
        close = 8,
        ping = 9,
        pong = 10,
    };

    struct Frame {
        Opcode opcode = Opcode::binary;
        bool fin = true;
        std::string payload; // unmasked

        bool operator==(const Frame&) const = default;
    };

    // A frame taken off the front of a buffer and the bytes it took.
    struct Decoded {
        Frame frame;
        std::size_t size = 0;
    };

    using Mask = std::array<std::uint8_t, 4>;

    // The largest payload decoded, and the largest message a connection reassembles.
    static constexpr std::size_t maxPayload = 16777216;

    static std::string encode(Opcode opcode, std::string_view payload, bool fin = true,
                              const std::optional<Mask>& mask = std::nullopt);
    // The bytes of a frame before its payload, for a payload sent as it is, unmasked, from elsewhere.
    static std::string header(Opcode opcode, std::size_t payloadSize, bool fin = true,
                              const std::optional<Mask>& mask = std::nullopt);
    // The frame at the front of `bytes`; nothing while it is incomplete. Throws
    // WebSocketError for an unknown opcode and for a length over `limit` (at most
    // maxPayload), as soon as the length is known: a peer cannot make the reader gather
    // more than the limit.
    static std::optional<Decoded> decode(std::string_view bytes, std::size_t limit = maxPayload);
    // Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
    static std::string acceptKey(std::string_view key);
    // XORs byte i with mask byte i mod 4.
    static void applyMask(char* bytes, std::size_t count, const Mask& mask);
};

} // namespace vantle
