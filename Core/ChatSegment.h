#pragma once

#include "Core/ChatItems.h"
#include "Platform/VariantCases.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantle {

// The chat regrouped for display: runs of ordinary tool calls become one group, a slash or
// shell command takes the output that follows it, everything else stands alone.
struct ChatSegment {
    struct Item {
        ChatItem item;
        bool operator==(const Item&) const = default;
    };
    // Consecutive grouped tool calls; the id is the first tool's.
    struct Tools {
        std::string id;
        std::vector<ChatTool> tools;
        bool operator==(const Tools&) const = default;
    };
    // A slash or shell command and, once it arrives, its output.
    struct Command {
        std::string id;
        std::string label;
        std::optional<std::string> output;
        bool operator==(const Command&) const = default;
    };

    std::variant<Item, Tools, Command> value;

    const std::string& id() const;

    VANTLE_VARIANT_CASES

    // Calls of these tools are never grouped.
    static constexpr std::array<std::string_view, 5> standaloneTools{"Edit", "Write", "NotebookEdit", "Agent",
                                                                     "Task"};

    static std::vector<ChatSegment> build(const ChatItems& items);
    // "도구 6번 · 읽기 3 · 검색 1 · 명령 2": the count of tools, then the count per category.
    static std::string summary(const std::vector<ChatTool>& tools);

    bool operator==(const ChatSegment&) const = default;
};

} // namespace vantle
