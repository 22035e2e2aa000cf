#pragma once

#include "Wire/WireTool.h"

namespace vantle {

// One display segment of a chat: a prompt, an answer, a group of tool calls, a command
// with its output, or a mark in the conversation.
struct WireSegment {
    enum class Kind { user, assistant, tools, edit, agent, command, interrupted, apiError, compact };

    std::string id{};
    Kind kind = Kind::user;
    // Prompt, answer or error text.
    std::optional<std::string> text{};
    // The command line of a command segment.
    std::optional<std::string> label{};
    std::optional<std::string> output{};
    // The one-line summary of a group of tool calls.
    std::optional<std::string> summary{};
    std::optional<std::vector<WireTool>> tools{};

    bool operator==(const WireSegment&) const = default;
    VANTLE_WIRE_FIELDS(WireSegment, id, kind, text, label, output, summary, tools)
};

template <>
struct WireRawValues<WireSegment::Kind> {
    static constexpr std::array<std::string_view, 9> values{
        "user", "assistant", "tools", "edit", "agent", "command", "interrupted", "apiError", "compact"};
};

} // namespace vantle
