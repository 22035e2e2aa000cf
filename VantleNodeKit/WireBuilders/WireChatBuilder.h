#pragma once

#include "Core/ChatItems.h"
#include "Wire/ChatDelta.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// Keeps one chat's wire segments from one build to the next, so that a rebuild after a transcript
// poll or a hook costs what changed rather than the whole chat.
//
// The list it holds is what WireSegmentBuilder::build makes of the items given last, and the delta
// it answers is the one ChatDelta::between finds from the list before. Items that are the very
// objects of the last build (ChatItems keeps an unchanged item's address across copies and edits)
// keep their wire form; grouping starts again at the segment that shows the item before the first
// changed one, because only the last segment takes in items that follow it.
class WireChatBuilder {
public:
    // The segments as last built: what the devices that followed every delta hold.
    const std::vector<WireSegment>& segments() const { return built; }

    // Builds the segments of `items` and answers the delta from the previous list, or nothing when
    // the list stayed the same. Titles show paths relative to `cwd`; a new `cwd` rebuilds them all.
    std::optional<ChatDelta> update(const ChatItems& items, const std::optional<std::string>& cwd);

private:
    // Segments built again, with the position of the first item each shows.
    struct Tail {
        std::vector<WireSegment> segments;
        std::vector<std::size_t> firstItems;
    };

    // The segments from `segment` on, grouped afresh from the items; the tool calls of items before
    // `changed` keep the wire form they had.
    Tail regroup(const ChatItems& items, std::size_t segment, std::size_t changed,
                 const std::optional<std::string>& cwd) const;
    // The segment that shows the item at `position`, which must be shown.
    std::size_t segmentShowing(std::size_t position) const;
    // The tool calls of the segments from `segment` on, by the position of their item, for the
    // items before `end`.
    std::vector<const WireTool*> toolsBefore(std::size_t segment, std::size_t end) const;

    // The items of the last build, held so that no other item can take their addresses.
    ChatItems source;
    std::optional<std::string> folder;
    std::vector<WireSegment> built;
    // The position of the first item each segment shows.
    std::vector<std::size_t> firstItems;
};

} // namespace vantle
