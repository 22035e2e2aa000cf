/*
 * Turns a flat chat history into display segments and sums up a group of tool calls in one line.
 * Items are fed in order to a builder that either extends the last segment or appends a new one,
 * so earlier segments never change and item order is kept. Whatever lands between two tool calls
 * therefore splits them into separate groups. The summary is computed apart from this, by sorting
 * tool names into a fixed list of categories.
 */
#include "Core/ChatSegment.h"

#include <algorithm>
#include <type_traits>

namespace vantle {
namespace {

struct Category {
    std::string_view text;
    std::vector<std::string_view> names;
};

// In the order the summary lists them; a name in none of them is "기타".
const std::array<Category, 4> namedCategories{{
    {"읽기", {"Read", "NotebookRead"}},
    {"검색", {"Grep", "Glob", "LS"}},
    {"명령", {"Bash", "BashOutput", "KillShell"}},
    {"웹", {"WebFetch", "WebSearch"}},
}};
// The two categories without a name list take the indices after the named ones, here 4 and 5, so
// adding a named category shifts them along with the size of the counts in summary.
constexpr std::size_t mcpCategory = namedCategories.size();
constexpr std::size_t otherCategory = mcpCategory + 1;

std::size_t categoryOf(std::string_view name) {
    for (std::size_t index = 0; index < namedCategories.size(); ++index) {
        if (std::ranges::find(namedCategories[index].names, name) != namedCategories[index].names.end()) {
            return index;
        }
    }
    // Reached when no list holds the exact, case-sensitive name, so the prefix test can't override
    // a listed tool.
    return name.starts_with("mcp__") ? mcpCategory : otherCategory;
}

std::string_view categoryText(std::size_t category) {
    if (category == mcpCategory) {
        return "MCP";
    }
    if (category == otherCategory) {
        return "기타";
    }
    return namedCategories[category].text;
}

bool isStandalone(std::string_view name) {
    return std::ranges::find(ChatSegment::standaloneTools, name) != ChatSegment::standaloneTools.end();
}

std::string commandLabel(const ChatItem::Command& command) {
    // With one part empty the plain concatenation avoids a stray space: "/clear" without arguments
    // stays "/clear".
    if (command.name.empty() || command.args.empty()) {
        return command.name + command.args;
    }
    return command.name + " " + command.args;
}

// Builds the segments one item at a time, looking back only at the last segment.
class Builder {
public:
    void add(const ChatItem& item) {
        if (const ChatTool* tool = item.as<ChatTool>()) {
            addTool(item, *tool);
        } else if (const auto* command = item.as<ChatItem::Command>()) {
            segments.push_back({ChatSegment::Command{command->id, commandLabel(*command), std::nullopt}});
        } else if (const auto* shell = item.as<ChatItem::ShellCommand>()) {
            segments.push_back({ChatSegment::Command{shell->id, "! " + shell->command, std::nullopt}});
        } else if (const auto* output = item.as<ChatItem::CommandOutput>()) {
            addOutput(item, *output);
        } else {
            segments.push_back({ChatSegment::Item{item}});
        }
    }

    std::vector<ChatSegment> segments;

private:
    void addTool(const ChatItem& item, const ChatTool& tool) {
        // A standalone call also ends the current group: Read, Grep, Edit, Read gives a group of
        // two, the Edit item, then a new group of one.
        if (isStandalone(tool.name)) {
            segments.push_back({ChatSegment::Item{item}});
        } else if (auto* group = lastAs<ChatSegment::Tools>()) {
            group->tools.push_back(tool);
        } else {
            segments.push_back({ChatSegment::Tools{tool.id, {tool}}});
        }
    }

    void addOutput(const ChatItem& item, const ChatItem::CommandOutput& output) {
        auto* command = lastAs<ChatSegment::Command>();
        // A command takes one output. A second one, or one that follows some other segment,
        // becomes an item of its own, so no text is overwritten. An empty text still fills the
        // optional and counts as output.
        if (command != nullptr && !command->output) {
            command->output = output.text;
        } else {
            segments.push_back({ChatSegment::Item{item}});
        }
    }

    // Null when there is no segment yet or the last one holds another case. The pointer goes into
    // the vector, so the next push_back may invalidate it.
    template <class Case>
    Case* lastAs() {
        return segments.empty() ? nullptr : std::get_if<Case>(&segments.back().value);
    }
};

} // namespace

const std::string& ChatSegment::id() const {
    // The lambda's explicit return type matters: plain deduction would return a string by value
    // and leave id() with a dangling reference.
    return std::visit(
        [](const auto& segment) -> const std::string& {
            if constexpr (std::is_same_v<std::decay_t<decltype(segment)>, Item>) {
                return segment.item.id();
            } else {
                return segment.id;
            }
        },
        value);
}

std::vector<ChatSegment> ChatSegment::build(const ChatItems& items) {
    Builder builder;
    for (const ChatItem& item : items) {
        builder.add(item);
    }
    // A member of a local is not moved implicitly, so without std::move the whole vector would be
    // copied.
    return std::move(builder.segments);
}

std::string ChatSegment::summary(const std::vector<ChatTool>& tools) {
    // One slot per category, zeroed by the braces. Read, Bash, Read and mcp__x give 2, 0, 1, 0, 1,
    // 0 and the text "도구 4번 · 읽기 2 · 명령 1 · MCP 1".
    std::array<std::size_t, otherCategory + 1> counts{};
    for (const ChatTool& tool : tools) {
        ++counts[categoryOf(tool.name)];
    }
    std::string text = "도구 " + std::to_string(tools.size()) + "번";
    for (std::size_t category = 0; category < counts.size(); ++category) {
        if (counts[category] > 0) {
            text += " · ";
            text += categoryText(category);
            text += " " + std::to_string(counts[category]);
        }
    }
    return text;
}

} // namespace vantle
