#pragma once

#include "Core/TranscriptEntry.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Reads one line of a Claude Code transcript (JSON Lines) into the entries the chat needs. The
// only place that knows the transcript format; sub-agent transcripts share it. Keys not read
// here are ignored.
//
// Pure: it keeps no state between lines and never fails. A line that is not JSON is one
// Malformed entry; anything else it does not recognise gives nothing.
struct TranscriptParser {
    static std::vector<TranscriptEntry> parse(std::string_view line);

    // The text with every terminal control sequence (ESC "[", parameters, intermediates, one
    // final byte) removed. Other escapes, such as OSC links, stay.
    static std::string withoutControlSequences(std::string_view text);

    // A prompt with its pasted-content tags (and a line feed on either side of each) turned into
    // one line feed, and line breaks trimmed from both ends; text without such a tag unchanged.
    static std::string unwrapPasted(std::string_view text);
};

} // namespace vantle
