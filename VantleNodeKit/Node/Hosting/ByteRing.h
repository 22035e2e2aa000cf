#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantle {

// The most recent bytes of a terminal's output, at most `capacity` of them, oldest first.
// Circular, so an append costs what it adds however full the ring is. No lock of its own:
// the owner guards it.
class ByteRing {
public:
    explicit ByteRing(std::size_t capacity) : limit(capacity) {}

    // Keeps the last `capacity` bytes of everything appended so far.
    void append(std::string_view bytes);
    std::string contents() const;
    // Adds the contents to `out` in order, without a copy in between.
    void appendContentsTo(std::string& out) const;
    // The newest `count` bytes (all of them when fewer are kept).
    std::string tail(std::size_t count) const;
    void clear();

    std::size_t size() const { return storage.size(); }
    std::size_t capacity() const { return limit; }

private:
    std::size_t limit;
    // Once it holds `limit` bytes, the oldest byte is at `start` and writing wraps around.
    std::string storage;
    std::size_t start = 0;
};

} // namespace vantle
