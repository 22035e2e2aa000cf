#pragma once

#include "Core/ChatSegment.h"
#include "Wire/WireSegment.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// Turns a chat's items into the display segments devices show: grouped as ChatSegment groups
// them, tool results and command output cut to WireTool::maxResultCharacters characters.
struct WireSegmentBuilder {
    // Makes the wire form of a tool call that is the `offset`-th item a segment shows.
    using ToolMaker = std::function<WireTool(std::size_t offset, const ChatTool& tool)>;

    // Titles show file paths relative to `cwd`, the folder of the session's workspace.
    static std::vector<WireSegment> build(const ChatItems& items, const std::optional<std::string>& cwd);

    // One core segment, with its tool calls made by `tool`.
    static WireSegment segment(const ChatSegment& segment, const ToolMaker& tool);
    // How many chat items the core segment shows: a command takes its output along.
    static std::size_t itemCount(const ChatSegment& segment);
};

} // namespace vantle
