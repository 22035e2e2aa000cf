/*
 * Rebuilds a chat's segment list from the first changed item and works out the smallest tail to
 * send. update finds the change, regroup groups the items again from the segment before it, and
 * toolsBefore lends regroup the tool calls already built. The two parallel lists, built and
 * firstItems, must be cut and extended together, since positions are looked up in one and segments
 * in the other.
 */
#include "VantleNodeKit/WireBuilders/WireChatBuilder.h"

#include "VantleNodeKit/WireBuilders/WireSegmentBuilder.h"
#include "VantleNodeKit/WireBuilders/WireToolBuilder.h"

#include <algorithm>

namespace vantle {

std::optional<ChatDelta> WireChatBuilder::update(const ChatItems& items,
                                                 const std::optional<std::string>& cwd) {
    // A new folder counts as a change at item 0, so no tool call built for the old one is reused.
    const std::size_t changed = cwd == folder ? firstUnshared(items, source) : 0;
    if (changed == items.size() && changed == source.size()) {
        return std::nullopt;
    }
    // Segments before the one that shows the item ahead of the change stay as they are.
    const std::size_t kept = changed == 0 ? 0 : segmentShowing(changed - 1);
    Tail tail = regroup(items, kept, changed, cwd);

    // Regrouped segments may come out equal. With 3 kept and 2 regrouped, the first of them
    // unchanged, from ends at 4 and the delta carries one segment.
    std::size_t from = kept;
    while (from < built.size() && from - kept < tail.segments.size() &&
           built[from] == tail.segments[from - kept]) {
        ++from;
    }
    const std::size_t total = kept + tail.segments.size();
    // The size check catches a list that only got shorter: from equals total, yet the delta must
    // still carry the new total.
    const bool differs = from < total || built.size() != total;

    // The cut must follow regroup, which reads tool calls through pointers into built.
    built.resize(kept);
    firstItems.resize(kept);
    std::ranges::move(tail.segments, std::back_inserter(built));
    std::ranges::move(tail.firstItems, std::back_inserter(firstItems));
    // Stored even when no segment differs, because the next call compares against these items.
    source = items;
    folder = cwd;
    if (!differs) {
        return std::nullopt;
    }
    return ChatDelta{static_cast<std::int64_t>(from),
                     std::vector<WireSegment>(built.begin() + static_cast<std::ptrdiff_t>(from), built.end()),
                     static_cast<std::int64_t>(total)};
}

WireChatBuilder::Tail WireChatBuilder::regroup(const ChatItems& items, std::size_t segment,
                                               std::size_t changed,
                                               const std::optional<std::string>& cwd) const {
    const std::size_t restart = segment < firstItems.size() ? firstItems[segment] : 0;
    const std::vector<const WireTool*> reusable = toolsBefore(segment, changed);
    Tail tail;
    std::size_t position = restart;
    const WireSegmentBuilder::ToolMaker tool = [&](std::size_t offset, const ChatTool& call) {
        const std::size_t item = position + offset;
        if (item < changed && reusable[item - restart] != nullptr) {
            return *reusable[item - restart];
        }
        return WireToolBuilder::build(call, cwd);
    };
    for (const ChatSegment& core :
         ChatSegment::build(ChatItems(std::vector(items.begin() + restart, items.end())))) {
        tail.segments.push_back(WireSegmentBuilder::segment(core, tool));
        tail.firstItems.push_back(position);
        position += WireSegmentBuilder::itemCount(core);
    }
    return tail;
}

// With firstItems 0, 3, 4 and position 3, upper_bound stops at index 2, so the answer is 1.
std::size_t WireChatBuilder::segmentShowing(std::size_t position) const {
    const auto after = std::upper_bound(firstItems.begin(), firstItems.end(), position);
    return static_cast<std::size_t>(after - firstItems.begin()) - 1;
}

std::vector<const WireTool*> WireChatBuilder::toolsBefore(std::size_t segment, std::size_t end) const {
    if (segment >= built.size()) {
        return {};
    }
    const std::size_t start = firstItems[segment];
    // Slots left null are items without a built tool call; regroup builds those itself.
    std::vector<const WireTool*> tools(end - start, nullptr);
    for (; segment < built.size() && firstItems[segment] < end; ++segment) {
        if (!built[segment].tools) {
            continue;
        }
        const std::vector<WireTool>& calls = *built[segment].tools;
        for (std::size_t offset = 0; offset < calls.size() && firstItems[segment] + offset < end; ++offset) {
            tools[firstItems[segment] + offset - start] = &calls[offset];
        }
    }
    return tools;
}

} // namespace vantle
