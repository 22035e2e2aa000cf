#pragma once

#include "Wire/WireSegment.h"

namespace vantle {

// A change of a chat's segment list: the new segments from the first index that differs,
// and the new length. Only the changed tail goes to the devices.
struct ChatDelta {
    std::int64_t from = 0;
    std::vector<WireSegment> segments{};
    std::int64_t total = 0;

    // The delta that turns previous into next; nothing when the two are equal. Walks only
    // the common prefix.
    static std::optional<ChatDelta> between(const std::vector<WireSegment>& previous,
                                            const std::vector<WireSegment>& next);
    // The whole list, for a receiver that holds nothing yet.
    static ChatDelta whole(const std::vector<WireSegment>& segments);

    // The list a receiver holding held ends up with (from and total limited to what
    // makes sense, so that no delta can break a receiver).
    std::vector<WireSegment> applied(const std::vector<WireSegment>& held) const;

    bool operator==(const ChatDelta&) const = default;
    VANTLE_WIRE_FIELDS(ChatDelta, from, segments, total)
};

} // namespace vantle
