/*
 * Checks the frame codec from both sides: fixed wire bytes must decode to known frames, and
 * encoded frames must decode back unchanged. Decoding has three outcomes, and the tests keep them
 * apart: a frame with the number of bytes it took, an empty result while bytes are still missing,
 * and a thrown error once the header alone shows the frame is unacceptable. The last test feeds a
 * stream of encoded frames to the reader in pieces, so frame boundaries and read boundaries rarely
 * meet.
 */
#include "VantleNodeKit/Transport/WebSocketCodec.h"
#include "VantleNodeKit/Transport/WebSocketError.h"
#include "VantleNodeKit/Transport/WebSocketFrameReader.h"

#include <gtest/gtest.h>

namespace vantle::WebSocketCodecTests {
namespace {

using Opcode = WebSocketCodec::Opcode;
using Frame = WebSocketCodec::Frame;

// Takes ints so that values above 0x7F can be listed without a narrowing error. Appending one char
// at a time keeps zero bytes, which a C string literal would end at.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (int value : values) {
        result += static_cast<char>(value);
    }
    return result;
}

// An empty result counts as a failure here too, so the buffer must hold enough of the header for
// decode to throw. The error returned at the end only satisfies the return type after the failure
// is recorded.
WebSocketError decodeError(const std::string& buffer) {
    try {
        WebSocketCodec::decode(buffer);
    } catch (const WebSocketError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded";
    return WebSocketError::protocolError("");
}

} // namespace

TEST(WebSocketCodec, DecodesTheExampleFramesOfTheProtocol) {
    struct Case {
        std::string wire;
        Frame frame;
    };
    // Order matters, as the encode checks below use entries 1 and 2 by index. In the masked
    // entries each payload byte is XORed with the mask in turn: 0x7f ^ 0x37 = 0x48, 'H'.
    const Case cases[] = {
        {bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}), {Opcode::text, true, "Hello"}},
        {bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}), {Opcode::text, true, "Hello"}},
        {bytes({0x01, 0x03, 0x48, 0x65, 0x6c}), {Opcode::text, false, "Hel"}},
        {bytes({0x80, 0x02, 0x6c, 0x6f}), {Opcode::continuation, true, "lo"}},
        {bytes({0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}), {Opcode::ping, true, "Hello"}},
        {bytes({0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}), {Opcode::pong, true, "Hello"}},
        {bytes({0x82, 0x7E, 0x01, 0x00}) + std::string(256, 'x'), {Opcode::binary, true, std::string(256, 'x')}},
        {bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}) + std::string(65536, 'y'),
         {Opcode::binary, true, std::string(65536, 'y')}},
        {bytes({0xF2, 0x00}), {Opcode::binary, true, ""}}, // reserved bits are ignored
    };
    for (const Case& c : cases) {
        auto decoded = WebSocketCodec::decode(c.wire);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->frame, c.frame);
        // The size covers header, mask and payload: 2 + 4 + 5 = 11 for the masked "Hello".
        EXPECT_EQ(decoded->size, c.wire.size());
    }
    EXPECT_EQ(WebSocketCodec::encode(Opcode::text, "Hello", true, WebSocketCodec::Mask{0x37, 0xfa, 0x21, 0x3d}),
              cases[1].wire);
    EXPECT_EQ(WebSocketCodec::encode(Opcode::text, "Hel", false), cases[2].wire);
}

TEST(WebSocketCodec, EncodesEachLengthFormAndDecodesItBack) {
    struct Case {
        std::size_t size;
        std::size_t header;
    };
    // The sizes sit on both sides of each switch of length form: 125 fits the second byte, 126
    // needs two more bytes, 65536 needs eight. The header counts leave out the mask.
    for (Case c : {Case{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}, {1 << 20, 10}}) {
        std::string payload(c.size, '\0');
        for (std::size_t i = 0; i < payload.size(); ++i) {
            // Since 31 is odd, the low byte runs through all 256 values before repeating, zero and
            // those above 0x7F included.
            payload[i] = static_cast<char>(i * 31);
        }
        for (bool masked : {false, true}) {
            auto mask = masked ? std::optional(WebSocketCodec::Mask{1, 2, 3, 250}) : std::nullopt;
            std::string wire = WebSocketCodec::encode(Opcode::binary, payload, true, mask);
            EXPECT_EQ(wire.size(), c.header + (masked ? 4 : 0) + c.size) << c.size;
            auto decoded = WebSocketCodec::decode(wire);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->frame, (Frame{Opcode::binary, true, payload})) << c.size << masked;
            // One byte short is incomplete, and nothing is taken.
            EXPECT_FALSE(WebSocketCodec::decode(std::string_view(wire).substr(0, wire.size() - 1)));
        }
    }
}

TEST(WebSocketCodec, RefusesUnknownOpcodesAndOversizedLengthsOnceTheHeaderIsThere) {
    EXPECT_EQ(decodeError(bytes({0x83, 0x00})).text(), "알 수 없는 opcode 3");
    EXPECT_EQ(decodeError(bytes({0x8B, 0x00})).text(), "알 수 없는 opcode 11");

    // The eight length bytes read 0x01000000, exactly 16 MiB, so the limit itself is still
    // accepted.
    std::string atLimit = bytes({0x82, 0x7F, 0, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_FALSE(WebSocketCodec::decode(atLimit)); // 16 MiB is allowed; the payload is not here yet
    // One byte over the limit, then lengths with the top bit set, which would turn negative as
    // signed numbers or wrap when a header size is added.
    for (auto header : {bytes({0x82, 0x7F, 0, 0, 0, 0, 1, 0, 0, 1}), bytes({0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}),
                        bytes({0x82, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}) {
        EXPECT_EQ(decodeError(header).kind(), WebSocketError::Kind::tooLarge);
        EXPECT_FALSE(WebSocketCodec::decode(header.substr(0, 9))); // not known yet
    }
    // A smaller limit holds for every length form.
    EXPECT_THROW(WebSocketCodec::decode(bytes({0x82, 0x7E, 0x01, 0x00}), 255), WebSocketError);
    // Only the two header bytes are present, so the refusal of length 11 cannot wait for the
    // payload.
    EXPECT_THROW(WebSocketCodec::decode(bytes({0x82, 0x0B}), 10), WebSocketError);
}

TEST(WebSocketCodec, AcceptValueOfTheProtocolsSampleKey) {
    EXPECT_EQ(WebSocketCodec::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrameReader, TakesFramesFromReadsOfAnySize) {
    std::string stream;
    std::vector<Frame> sent;
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 199, so the stream mixes empty payloads with both the short and
        // the two-byte length form; i = 18 gives 126.
        Frame frame{i % 2 ? Opcode::text : Opcode::binary, true, std::string(i * 7 % 200, static_cast<char>(i))};
        stream += WebSocketCodec::encode(frame.opcode, frame.payload, true, WebSocketCodec::Mask{9, 8, 7, 6});
        sent.push_back(frame);
    }
    // Single bytes split every header, 1000 bytes can hold several frames and part of another, and
    // the last size delivers everything at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, stream.size()}) {
        WebSocketFrameReader reader;
        std::vector<Frame> received;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.append(std::string_view(stream).substr(at, piece));
            // One append may complete several frames or none, so the reader is drained before the
            // next piece.
            while (auto frame = reader.next()) {
                received.push_back(*frame);
            }
        }
        EXPECT_EQ(received, sent) << piece;
        EXPECT_EQ(reader.pending(), 0u);
    }
}

} // namespace vantle::WebSocketCodecTests
