#pragma once

#include <string>
#include <variant>
#include <vector>

namespace vantle {

// What a tool call gave back, as the transcript records it.
struct ToolResultContent {
    // A result written as one JSON string.
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // A result written as a list of blocks: the texts of its text blocks joined by line feeds,
    // and the kind of every other block ("image", ...), in order.
    struct Blocks {
        std::string text;
        std::vector<std::string> otherKinds;
        bool operator==(const Blocks&) const = default;
    };

    std::variant<Text, Blocks> value;

    // The text of either form.
    const std::string& text() const {
        return std::visit([](const auto& content) -> const std::string& { return content.text; }, value);
    }

    bool operator==(const ToolResultContent&) const = default;
};

} // namespace vantle
