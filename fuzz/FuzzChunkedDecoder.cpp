// Chunked bodies come from uploading clients and from answering servers: decoding must
// never crash, keep to its limit, and give the same result however the bytes are split, down to
// where a finished body ends among the bytes.
#include "VantleNodeKit/Transport/ChunkedDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vantle;

namespace {

constexpr std::size_t limit = 1 << 16;

struct Decoded {
    bool ok = true;
    bool finished = false;
    std::size_t framed = 0;
    std::string body;
};

Decoded decode(std::string_view bytes, std::size_t piece) {
    ChunkedDecoder decoder(limit);
    Decoded result;
    for (std::size_t at = 0; at < bytes.size() && result.ok; at += piece) {
        result.ok = decoder.feed(bytes.substr(at, piece));
    }
    result.finished = decoder.isFinished();
    result.framed = decoder.framedBytes();
    result.body = decoder.body();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::size_t piece = data[0] % 16 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Decoded whole = decode(bytes, bytes.size() + 1);
    Decoded pieces = decode(bytes, piece);
    if (whole.body.size() > limit || whole.ok != pieces.ok ||
        (whole.ok && (whole.finished != pieces.finished || whole.body != pieces.body)) ||
        (whole.finished && (whole.framed != pieces.framed || whole.framed > bytes.size()))) {
        std::abort();
    }
    return 0;
}
