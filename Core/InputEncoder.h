#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Turns a prompt from a device into what is typed into claude's terminal: bracketed-paste chunks
// small enough for claude to take intact, then Enter on its own.
struct InputEncoder {
    // Pause between the last pasted chunk and Enter.
    static constexpr std::chrono::milliseconds enterDelay{150};
    // Interrupts claude's current turn.
    static constexpr std::string_view interrupt = "\x1b";
    // Clears claude's input line.
    static constexpr std::string_view clearInput = "\x03";
    // Most UTF-16 code units of text in one chunk.
    static constexpr std::size_t maxChunkLength = 700;
    // Most line feeds in one chunk.
    static constexpr std::size_t maxChunkNewlines = 2;

    // The pasted chunks in order, then a last element holding the carriage return alone. Line
    // ends become LF, ESC characters are dropped (a pasted "ESC[201~" would end the paste early),
    // and the text is composed (NFC) before it is measured; a chunk never splits a character.
    static std::vector<std::string> submitChunks(std::string_view prompt);
};

} // namespace vantle
