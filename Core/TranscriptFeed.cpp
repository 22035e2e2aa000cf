/*
 * Hands each public call to a private twin that runs on the executor, where the tail and the log
 * are used. Following sets both, polling advances the tail and appends the parsed lines to the
 * log, and a poll before the first follow gives nothing.
 */
#include "Core/TranscriptFeed.h"

#include "Core/TranscriptParser.h"
#include "Platform/CallOn.h"

namespace vantle {

Task<std::optional<ChatLog>> TranscriptFeed::follow(std::string path) {
    std::optional<ChatLog> followed = co_await callOn(executor, followHere(std::move(path)));
    co_return followed;
}

Task<std::optional<ChatLog>> TranscriptFeed::poll() {
    std::optional<ChatLog> polled = co_await callOn(executor, pollHere());
    co_return polled;
}

Task<std::optional<ChatLog>> TranscriptFeed::followHere(std::string path) {
    if (tail && tail->path == path) {
        co_return std::nullopt;
    }
    tail = TranscriptTail::open(std::move(path));
    log = ChatLog::empty().skipping(tail->skippedBytes);
    co_return log;
}

Task<std::optional<ChatLog>> TranscriptFeed::pollHere() {
    if (!tail) {
        co_return std::nullopt;
    }
    // Reading consumes the tail and returns its successor, so the new one is stored at once,
    // before the early return below can leave the feed without it.
    TranscriptTail::Read read = std::move(*tail).read();
    tail = std::move(read.tail);
    if (read.restarted) {
        // A file that shrank is another transcript now: its chat starts over.
        log = ChatLog::empty().skipping(tail->skippedBytes);
    } else if (read.lines.empty()) {
        co_return std::nullopt;
    }
    std::vector<TranscriptEntry> entries;
    for (const std::string& line : read.lines) {
        std::vector<TranscriptEntry> parsed = TranscriptParser::parse(line);
        std::move(parsed.begin(), parsed.end(), std::back_inserter(entries));
    }
    log.append(std::move(entries));
    co_return log;
}

} // namespace vantle
