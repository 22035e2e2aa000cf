#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Decodes a chunked message body as its bytes arrive, in any pieces. Work is linear in
// the bytes fed, however small the chunks.
class ChunkedDecoder {
public:
    static constexpr std::size_t maxSizeLineBytes = 4096;

    // `limit`: the largest body accepted.
    explicit ChunkedDecoder(std::size_t limit) : limit_(limit) {}

    // Adds bytes and decodes what they complete. False when the framing is broken or the
    // body outgrows the limit; the decoder is then of no further use.
    [[nodiscard]] bool feed(std::string_view bytes);
    // The final empty line has been read; bytes fed after it are ignored.
    bool isFinished() const { return finished_; }
    // Feeding failed because a chunk would have taken the body past the limit.
    bool outgrewLimit() const { return outgrewLimit_; }
    // The bytes fed that the body's framing took so far, up to the end of its final empty line once
    // finished: what follows the body in the same stream begins there.
    std::size_t framedBytes() const { return framed_; }
    const std::string& body() const { return body_; }
    std::string takeBody() { return std::move(body_); }

private:
    enum class Step { more, next, broken };

    Step consumeChunkData();
    Step consumeChunkEnd();
    Step consumeLine();
    bool takeSizeLine(std::string_view line);

    std::size_t limit_;
    std::string body_;
    bool finished_ = false;
    std::string pending_;
    std::size_t consumed_ = 0; // bytes at the front of pending_ already decoded
    std::size_t framed_ = 0;   // bytes decoded and let go of from pending_
    std::optional<std::size_t> chunkLeft_;
    bool chunkEndExpected_ = false;
    bool inTrailer_ = false;
    bool outgrewLimit_ = false;
};

} // namespace vantle
