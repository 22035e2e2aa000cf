/*
 * Turns WebSocket frames into bytes and back in the RFC 6455 layout, and derives the handshake's
 * accept key. It keeps no state: a caller passes decode the unread bytes from a frame's start,
 * tries again with more when it returns nothing, and moves on by the returned size. encode puts a
 * payload behind what header builds, and header also serves alone for payloads kept elsewhere.
 * Masking is an XOR, so applyMask both masks and unmasks.
 */
#include "VantleNodeKit/Transport/WebSocketCodec.h"

#include "Platform/Base64.h"
#include "Platform/Digest.h"
#include "VantleNodeKit/Transport/WebSocketError.h"

#include <cstring>

namespace vantle {
namespace {

// Equal values for different bytes: fin is the top bit of a frame's first byte, the mask flag that
// of its second.
constexpr std::uint8_t finBit = 0x80;
constexpr std::uint8_t maskBit = 0x80;
constexpr std::string_view handshakeGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// 0 to 2 carry data and 8 to 10 control; the protocol reserves the rest.
bool isKnownOpcode(std::uint8_t value) {
    return value <= 2 || (value >= 8 && value <= 10);
}

std::uint64_t bigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (char byte : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended over the value so far.
        value = value << 8 | static_cast<std::uint8_t>(byte);
    }
    return value;
}

void appendBigEndian(std::string& out, std::uint64_t value, int byteCount) {
    for (int shift = (byteCount - 1) * 8; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

} // namespace

std::string WebSocketCodec::encode(Opcode opcode, std::string_view payload, bool fin,
                                   const std::optional<Mask>& mask) {
    std::string frame;
    // 14 is the longest header: 2 bytes, 8 of extended length and 4 of mask.
    frame.reserve(payload.size() + 14);
    frame += header(opcode, payload.size(), fin, mask); // at most 14 bytes, kept without an allocation
    const std::size_t start = frame.size();
    frame += payload;
    if (mask) {
        applyMask(frame.data() + start, payload.size(), *mask);
    }
    return frame;
}

std::string WebSocketCodec::header(Opcode opcode, std::size_t payloadSize, bool fin, const std::optional<Mask>& mask) {
    std::string frame;
    frame += static_cast<char>(static_cast<std::uint8_t>(opcode) | (fin ? finBit : 0));
    std::uint8_t maskFlag = mask ? maskBit : 0;
    // Up to 125 the length sits in the second byte; 126 and 127 there announce 2 or 8 length
    // bytes. A payload of 300 gives 126, then 0x01 0x2C.
    if (payloadSize <= 125) {
        frame += static_cast<char>(payloadSize | maskFlag);
    } else if (payloadSize <= 65535) {
        frame += static_cast<char>(126 | maskFlag);
        appendBigEndian(frame, payloadSize, 2);
    } else {
        frame += static_cast<char>(127 | maskFlag);
        appendBigEndian(frame, payloadSize, 8);
    }
    if (mask) {
        frame.append(reinterpret_cast<const char*>(mask->data()), mask->size());
    }
    return frame;
}

std::optional<WebSocketCodec::Decoded> WebSocketCodec::decode(std::string_view bytes, std::size_t limit) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    auto first = static_cast<std::uint8_t>(bytes[0]);
    auto second = static_cast<std::uint8_t>(bytes[1]);
    std::uint8_t opcode = first & 0x0F;
    // Checked before the length, so a bad opcode fails at once instead of waiting for a payload.
    if (!isKnownOpcode(opcode)) {
        throw WebSocketError::protocolError("알 수 없는 opcode " + std::to_string(opcode));
    }
    std::uint64_t length = second & 0x7F;
    std::size_t header = 2;
    if (length == 126 || length == 127) {
        header = length == 126 ? 4 : 10;
        if (bytes.size() < header) {
            return std::nullopt;
        }
        length = bigEndian(bytes.substr(2, header - 2));
    }
    // Judged from the header alone, before any payload is waited for or copied.
    if (length > std::min(limit, maxPayload)) {
        throw WebSocketError::tooLarge();
    }
    bool masked = (second & maskBit) != 0;
    // Remembers where the mask begins, as `header` moves past it: a masked payload of 300 has its
    // mask at 4, its payload at 8 and a size of 308.
    std::size_t maskAt = header;
    if (masked) {
        header += 4;
    }
    if (bytes.size() < header + length) {
        return std::nullopt;
    }
    // The payload is copied out, so unmasking leaves the caller's bytes as they were.
    Decoded decoded{{static_cast<Opcode>(opcode), (first & finBit) != 0, std::string(bytes.substr(header, length))},
                    header + length};
    if (masked) {
        Mask mask;
        std::memcpy(mask.data(), bytes.data() + maskAt, mask.size());
        applyMask(decoded.frame.payload.data(), decoded.frame.payload.size(), mask);
    }
    return decoded;
}

std::string WebSocketCodec::acceptKey(std::string_view key) {
    std::string keyed(key);
    keyed += handshakeGUID;
    auto digest = Digest::sha1(keyed);
    // Encodes the 20 raw digest bytes, not their hex form, which gives 28 characters.
    return Base64::encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void WebSocketCodec::applyMask(char* bytes, std::size_t count, const Mask& mask) {
    // Eight bytes at a time: the mask repeats every four, so a word holds it twice.
    std::uint8_t pattern[8];
    std::memcpy(pattern, mask.data(), 4);
    std::memcpy(pattern + 4, mask.data(), 4);
    std::uint64_t word;
    std::memcpy(&word, pattern, sizeof word);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t chunk;
        // Copying through memcpy lets `bytes` start at any alignment; mask and data load in the
        // same byte order, so the result does not depend on it.
        std::memcpy(&chunk, bytes + i, sizeof chunk);
        chunk ^= word;
        std::memcpy(bytes + i, &chunk, sizeof chunk);
    }
    // `i` is a multiple of 8 here, so the mask continues in step: of 13 bytes, 8 go as a word and
    // the last 5 start again at mask[0].
    for (; i < count; ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ mask[i % 4]);
    }
}

} // namespace vantle
