#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantle {

// Where reading stopped in one growing transcript file: each read returns the complete lines
// appended since the last one. Of a file that already exists only the last window of bytes is
// read at first; the unfinished line at the window's start is dropped.
struct TranscriptTail {
    struct Read;

    static constexpr std::uint64_t defaultInitialBytes = 8 * 1024 * 1024;

    std::string path;
    // File position of the next byte to read.
    std::uint64_t offset = 0;
    // Bytes read after the last line feed: an unfinished line, held until its line feed arrives.
    std::string carry;
    // Bytes at the start of the file that were never read because only the window was.
    std::uint64_t skippedBytes = 0;
    // The next bytes begin inside a line, which is dropped up to its line feed.
    bool dropsPartialLine = false;
    // The window this tail was opened with, used again when the file has to be read afresh.
    std::uint64_t maxInitialBytes = defaultInitialBytes;

    // A tail over at most the last `maxInitialBytes` of the file as it is now. Only asks for
    // the file's size; a file that does not exist counts as empty.
    static TranscriptTail open(std::string path, std::uint64_t maxInitialBytes = defaultInitialBytes);

    // Reads what was appended. Never fails: a file that cannot be read gives no lines and
    // leaves the tail as it was. A file that shrank below `offset` (truncated or replaced) is
    // opened afresh, window included, and `restarted` says so.
    Read read() const&;
    // The same, moving this tail into the result: a poll that finds nothing new, or that
    // completes a long held line, copies none of the held bytes.
    Read read() &&;

    bool operator==(const TranscriptTail&) const = default;
};

struct TranscriptTail::Read {
    TranscriptTail tail;
    std::vector<std::string> lines;
    bool restarted = false;
};

} // namespace vantle
