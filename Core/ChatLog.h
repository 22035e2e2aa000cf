#pragma once

#include "Core/ChatItems.h"
#include "Core/TranscriptEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantle {

// The chat of one session or sub-agent, built from transcript entries. It only grows: items
// are appended, or replaced in place when a tool call gets its result or patch; each item
// appears once however often its entry is read, identified by its id.
//
// Copies are cheap (they share the items) and appending to a log costs what is appended.
class ChatLog {
public:
    static ChatLog empty() { return {}; }

    const ChatItems& items() const { return chatItems; }
    // Transcript lines that were not JSON, and blocks that lacked a required member.
    std::int64_t malformedLines() const { return malformed; }
    // Bytes at the start of the transcript that were never read because only its tail was.
    std::uint64_t skippedBytes() const { return skipped; }
    // The text of the first user prompt, exactly as stored; absent when there is none.
    std::optional<std::string> firstUserText() const;

    // The log grown by the entries, in order.
    ChatLog appending(std::vector<TranscriptEntry> entries) const&;
    ChatLog appending(std::vector<TranscriptEntry> entries) &&;
    // The same, in place.
    void append(std::vector<TranscriptEntry> entries);
    ChatLog skipping(std::uint64_t bytes) const;

    // Items, malformed lines and skipped bytes; the lookup tables follow from the items.
    friend bool operator==(const ChatLog& left, const ChatLog& right);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    // What appending looks items up by. It follows from the items alone, so a copy of a log
    // leaves it behind and rebuilds it only if that copy is appended to.
    struct Lookup {
        Lookup() = default;
        Lookup(const Lookup&) {}
        Lookup& operator=(const Lookup&) { return *this = Lookup(); }
        Lookup(Lookup&&) = default;
        Lookup& operator=(Lookup&&) = default;

        // How many items the tables describe; a lookup that describes fewer than the log holds
        // is rebuilt before use.
        std::size_t covered = 0;
        // The id of every item.
        std::unordered_set<std::string, Hash, std::equal_to<>> itemIDs;
        // For each tool-use id, the position of the latest tool item carrying it.
        std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> toolIndex;
    };

    class Appender;

    void prepareLookup();

    ChatItems chatItems;
    std::int64_t malformed = 0;
    std::uint64_t skipped = 0;
    std::optional<std::size_t> firstUser;
    Lookup lookup;
};

} // namespace vantle
