/*
 * Models a hook event as one variant with a small struct for each kind, so that code handling an
 * event sees just the fields that kind has. Fields that decoding requires are plain values, and
 * those that may be missing are mostly optional. The three tool events share one call type, which
 * lets a single accessor serve them all. Events compare equal when they hold the same kind with
 * equal fields.
 */
#pragma once

#include "Core/JSONValue.h"
#include "Core/ToolCall.h"
#include "Platform/VariantCases.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantle {

// What one hook reported, with the fields that matter for its kind of event.
struct HookEvent {
    struct SessionStart {
        std::optional<std::string> source;
        bool operator==(const SessionStart&) const = default;
    };
    struct UserPromptSubmit {
        std::string prompt;
        bool operator==(const UserPromptSubmit&) const = default;
    };
    struct PreToolUse {
        ToolCall call;
        bool operator==(const PreToolUse&) const = default;
    };
    struct PostToolUse {
        ToolCall call;
        bool operator==(const PostToolUse&) const = default;
    };
    struct PostToolUseFailure {
        ToolCall call;
        bool operator==(const PostToolUseFailure&) const = default;
    };
    // Has no ToolCall and therefore no tool use id, so toolCall() gives nullptr for it.
    struct PermissionRequest {
        std::string toolName;
        JSONValue input;
        bool operator==(const PermissionRequest&) const = default;
    };
    struct Notification {
        // Empty when the hook sent no message.
        std::string message;
        std::optional<std::string> type;
        bool operator==(const Notification&) const = default;
    };
    struct SubagentStart {
        std::string agentID;
        // Not empty in a decoded event; without a type the hook becomes Other.
        std::string agentType;
        bool operator==(const SubagentStart&) const = default;
    };
    struct SubagentStop {
        std::string agentID;
        std::string agentType;
        std::optional<std::string> transcriptPath;
        std::optional<std::string> lastMessage;
        bool operator==(const SubagentStop&) const = default;
    };
    struct Stop {
        std::optional<std::string> lastMessage;
        // Counts every listed task, including those without an id, so it can exceed the number of
        // ids below.
        std::int64_t backgroundTasks = 0;
        // The ids of the background tasks that claude lists (its sub-agents still running
        // after the main turn ended); empty when the entries carry no ids.
        std::vector<std::string> backgroundTaskIDs;
        bool operator==(const Stop&) const = default;
    };
    struct StopFailure {
        std::optional<std::string> error;
        bool operator==(const StopFailure&) const = default;
    };
    // Holds unknown events and also known ones that lacked a required field, so `name` can be
    // "PreToolUse" here.
    struct Other {
        std::string name;
        bool operator==(const Other&) const = default;
    };
    // This event and the two after it carry no data; their kind is the whole message.
    struct PreCompact {
        bool operator==(const PreCompact&) const = default;
    };
    struct PostCompact {
        bool operator==(const PostCompact&) const = default;
    };
    struct SessionEnd {
        bool operator==(const SessionEnd&) const = default;
    };

    // The first alternative is what a default-constructed HookEvent holds: a SessionStart without
    // a source. Reordering the list would change that.
    std::variant<SessionStart, UserPromptSubmit, PreToolUse, PostToolUse, PostToolUseFailure,
                 PermissionRequest, Notification, SubagentStart, SubagentStop, Stop, StopFailure, Other,
                 PreCompact, PostCompact, SessionEnd>
        value;

    VANTLE_VARIANT_CASES
    // The tool call of a PreToolUse, PostToolUse or PostToolUseFailure; nullptr otherwise.
    const ToolCall* toolCall() const;

    bool operator==(const HookEvent&) const = default;
};

} // namespace vantle
