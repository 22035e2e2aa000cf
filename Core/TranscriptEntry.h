#pragma once

#include "Core/ChatItem.h"
#include "Core/DiffHunk.h"
#include "Core/JSONValue.h"
#include "Core/ToolResultContent.h"
#include "Platform/VariantCases.h"

#include <string>
#include <variant>
#include <vector>

namespace vantle {

// One thing a transcript line holds, as the chat needs it. An entry made from a whole line takes
// the line's uuid as id; one made from a block of a content array takes the uuid, "#" and the
// block's position ("u#2").
struct TranscriptEntry {
    using UserText = ChatItem::User;
    using AssistantText = ChatItem::Assistant;
    // A thinking block; its content is not kept.
    struct Thinking {
        std::string id;
        bool operator==(const Thinking&) const = default;
    };
    struct ToolUse {
        std::string id;
        std::string toolUseID;
        std::string name;
        // null when the block had none.
        JSONValue input;
        bool operator==(const ToolUse&) const = default;
    };
    struct ToolResult {
        std::string id;
        std::string toolUseID;
        ToolResultContent content;
        bool isError = false;
        bool operator==(const ToolResult&) const = default;
    };
    // The structured patch claude recorded for a file edit.
    struct FilePatch {
        std::string toolUseID;
        std::vector<DiffHunk> hunks;
        bool operator==(const FilePatch&) const = default;
    };
    // Entries the chat shows as they are read.
    using Command = ChatItem::Command;
    using CommandOutput = ChatItem::CommandOutput;
    using ShellCommand = ChatItem::ShellCommand;
    using Interrupted = ChatItem::Interrupted;
    using APIError = ChatItem::APIError;
    using CompactBoundary = ChatItem::CompactBoundary;
    // A line that is not JSON, or a block that lacks a member it needs.
    struct Malformed {
        bool operator==(const Malformed&) const = default;
    };

    std::variant<UserText, AssistantText, Thinking, ToolUse, ToolResult, FilePatch, Command, CommandOutput,
                 ShellCommand, Interrupted, APIError, CompactBoundary, Malformed>
        value;

    VANTLE_VARIANT_CASES

    bool operator==(const TranscriptEntry&) const = default;
};

} // namespace vantle
