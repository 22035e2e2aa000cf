// Frames come from devices before they have proved anything: decoding must never crash,
// whatever the bytes and however they are split into reads, and every decoded frame must
// encode back to a frame that decodes the same.
#include "VantleNodeKit/Transport/WebSocketError.h"
#include "VantleNodeKit/Transport/WebSocketFrameReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::size_t piece = data[0] % 64 + 1; // the first byte chooses the size of each read
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    WebSocketFrameReader reader;
    try {
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.append(stream.substr(at, piece));
            while (auto frame = reader.next(65536)) {
                std::string wire = WebSocketCodec::encode(frame->opcode, frame->payload, frame->fin,
                                                          WebSocketCodec::Mask{1, 2, 3, 4});
                auto again = WebSocketCodec::decode(wire);
                if (!again || again->frame != *frame || again->size != wire.size()) {
                    std::abort();
                }
            }
        }
    } catch (const WebSocketError&) {
        // The connection would end here.
    }
    return 0;
}
