#pragma once

#include "Core/ChatLog.h"
#include "Core/TranscriptTail.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"

#include <optional>
#include <string>

namespace vantle {

// Follows one transcript file and owns the chat built from it: an actor whose state is touched
// only on its executor. Each call hops there, reads the file synchronously, and resumes its
// caller on the caller's own executor. The executor must outlive the feed's calls.
class TranscriptFeed {
public:
    explicit TranscriptFeed(Executor& executor) : executor(executor) {}
    TranscriptFeed(const TranscriptFeed&) = delete;
    TranscriptFeed& operator=(const TranscriptFeed&) = delete;

    // Starts following `path` with an empty chat (over the last window of the file) and returns
    // that chat; nothing when the feed already follows this very path.
    Task<std::optional<ChatLog>> follow(std::string path);
    // Reads what was appended and returns the whole chat when a complete line arrived, or when
    // the file shrank and the chat started over; nothing otherwise.
    Task<std::optional<ChatLog>> poll();

private:
    Task<std::optional<ChatLog>> followHere(std::string path);
    Task<std::optional<ChatLog>> pollHere();

    Executor& executor;
    std::optional<TranscriptTail> tail;
    ChatLog log;
};

} // namespace vantle
