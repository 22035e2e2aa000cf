/*
 * Decodes a chunked body as a state machine: a size line, the chunk's data, the CRLF behind it,
 * and so on until a zero size leads into the trailer, whose empty line ends the body. feed buffers
 * the bytes and runs steps until one needs more, finds broken framing or finishes. Each step only
 * moves consumed_ forward; the decoded front is erased once per feed, not once per chunk, so small
 * chunks do not cause repeated shifting.
 */
#include "VantleNodeKit/Transport/ChunkedDecoder.h"

#include "Platform/Unicode.h"

#include <charconv>

namespace vantle {
namespace {

// A chunk size in hexadecimal, either case, with an optional sign; nothing on overflow.
std::optional<std::int64_t> hexadecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must be digits after at most one sign: "1a" gives 26, while "1g", "0x10",
    // "--5" and a lone "+" give nothing.
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() ||
        value > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

} // namespace

bool ChunkedDecoder::feed(std::string_view bytes) {
    if (finished_) {
        return true;
    }
    pending_.append(bytes);
    Step step = Step::next;
    while (step == Step::next && !finished_) {
        if (chunkLeft_) {
            step = consumeChunkData();
        } else if (chunkEndExpected_) {
            step = consumeChunkEnd();
        } else {
            step = consumeLine();
        }
    }
    // Bytes behind the final empty line stay in pending_ and are not counted, so framed_ marks
    // where the body's framing ended.
    framed_ += consumed_;
    pending_.erase(0, consumed_);
    consumed_ = 0;
    return step != Step::broken;
}

ChunkedDecoder::Step ChunkedDecoder::consumeChunkData() {
    std::size_t available = pending_.size() - consumed_;
    // A chunk may arrive in parts: with 10 bytes left and 4 available, 4 go to the body and 6
    // remain for a later feed.
    std::size_t taken = std::min(*chunkLeft_, available);
    body_.append(pending_, consumed_, taken);
    consumed_ += taken;
    *chunkLeft_ -= taken;
    if (*chunkLeft_ > 0) {
        return Step::more;
    }
    chunkLeft_.reset();
    chunkEndExpected_ = true;
    return Step::next;
}

ChunkedDecoder::Step ChunkedDecoder::consumeChunkEnd() {
    if (pending_.size() - consumed_ < 2) {
        return Step::more;
    }
    if (pending_.compare(consumed_, 2, "\r\n") != 0) {
        return Step::broken;
    }
    consumed_ += 2;
    chunkEndExpected_ = false;
    return Step::next;
}

ChunkedDecoder::Step ChunkedDecoder::consumeLine() {
    std::string_view rest = std::string_view(pending_).substr(consumed_);
    std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) {
        // 4096 bytes without a CRLF may still be a line of 4095 and its CR; one more cannot fit
        // the bound.
        return rest.size() > maxSizeLineBytes ? Step::broken : Step::more;
    }
    // The same bound for a line that arrived whole: whether a line is too long must not
    // depend on how its bytes were split into reads (its CR is among the pending bytes).
    if (end + 1 > maxSizeLineBytes) {
        return Step::broken;
    }
    std::string line = Unicode::repaired(rest.substr(0, end));
    consumed_ += end + 2;
    if (inTrailer_) {
        finished_ = line.empty();
        return Step::next;
    }
    return takeSizeLine(line) ? Step::next : Step::broken;
}

bool ChunkedDecoder::takeSizeLine(std::string_view line) {
    // A chunk extension, from the semicolon on, is ignored: "1F;name=x" means 31 bytes.
    std::optional<std::int64_t> size = hexadecimal(Unicode::trimWhitespace(line.substr(0, line.find(';'))));
    if (!size || *size < 0) {
        return false;
    }
    if (*size == 0) {
        inTrailer_ = true;
        return true;
    }
    // The announced size is judged before any of the chunk's data is taken. With a limit of 100
    // and 90 decoded, 10 passes and 11 fails; the body never passes the limit, so the subtraction
    // cannot wrap.
    if (static_cast<std::uint64_t>(*size) > limit_ - body_.size()) {
        outgrewLimit_ = true;
        return false;
    }
    chunkLeft_ = static_cast<std::size_t>(*size);
    return true;
}

} // namespace vantle
