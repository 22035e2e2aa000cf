#pragma once

#include "Core/ChatTool.h"
#include "Platform/VariantCases.h"

#include <string>
#include <variant>

namespace vantle {

// One entry of a session's chat.
struct ChatItem {
    // A prompt the user typed.
    struct User {
        std::string id;
        std::string text;
        bool operator==(const User&) const = default;
    };
    // Text the model wrote.
    struct Assistant {
        std::string id;
        std::string text;
        bool operator==(const Assistant&) const = default;
    };
    // A slash command the user ran: the name "/model" and the args "opus".
    struct Command {
        std::string id;
        std::string name;
        std::string args;
        bool operator==(const Command&) const = default;
    };
    // What a local slash command or a shell command printed.
    struct CommandOutput {
        std::string id;
        std::string text;
        bool operator==(const CommandOutput&) const = default;
    };
    // A shell command the user ran from the prompt ("!" commands).
    struct ShellCommand {
        std::string id;
        std::string command;
        bool operator==(const ShellCommand&) const = default;
    };
    // The user interrupted the model.
    struct Interrupted {
        std::string id;
        bool operator==(const Interrupted&) const = default;
    };
    // An API error claude recorded in place of an answer.
    struct APIError {
        std::string id;
        std::string text;
        bool operator==(const APIError&) const = default;
    };
    // The conversation was compacted here.
    struct CompactBoundary {
        std::string id;
        bool operator==(const CompactBoundary&) const = default;
    };

    std::variant<User, Assistant, ChatTool, Command, CommandOutput, ShellCommand, Interrupted, APIError,
                 CompactBoundary>
        value;

    // Every case has an id; a tool's is its ChatTool's.
    const std::string& id() const {
        return std::visit([](const auto& item) -> const std::string& { return item.id; }, value);
    }

    VANTLE_VARIANT_CASES

    bool operator==(const ChatItem&) const = default;
};

} // namespace vantle
