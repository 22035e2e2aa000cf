/*
 * Builds the one-line label of a tool call in two steps. titleSource picks a single string out of
 * the input according to the tool's name, and oneLine reduces that string to one trimmed, cut
 * line, so the pickers may hand back text of many lines. A member that is missing or not a string
 * reads as an empty string, which ends as an empty title. displayName stands apart and looks at
 * the tool's name alone.
 */
#include "Core/ToolSummary.h"

#include "Platform/TextLines.h"
#include "Platform/Unicode.h"

namespace vantle {
namespace {

std::string memberString(const JSONValue& input, std::string_view key) {
    const JSONValue* member = input.subscript(key);
    const std::string* text = member != nullptr ? member->stringValue() : nullptr;
    return text != nullptr ? *text : std::string();
}

std::string relativePath(std::string path, const std::optional<std::string>& cwd) {
    // The length test comes first so that the index of the slash test lies inside the path. The
    // slash test keeps a neighbour with the same beginning from matching: with cwd "/a/b",
    // "/a/b/c.txt" gives "c.txt", while "/a/bc.txt" stays whole, as does "/a/b" itself.
    if (cwd && path.size() > cwd->size() && path.starts_with(*cwd) && path[cwd->size()] == '/') {
        return path.substr(cwd->size() + 1);
    }
    return path;
}

std::string bashSource(const JSONValue& input) {
    const JSONValue* description = input.subscript("description");
    // A string description wins over the command even when it is empty; the command is used only
    // when there is no string description.
    if (description != nullptr && description->stringValue() != nullptr) {
        return *description->stringValue();
    }
    const JSONValue* command = input.subscript("command");
    if (command != nullptr && command->stringValue() != nullptr) {
        return "$ " + *command->stringValue();
    }
    return {};
}

std::string firstQuestion(const JSONValue& input) {
    const JSONValue* questions = input.subscript("questions");
    const JSONValue::Array* list = questions != nullptr ? questions->arrayValue() : nullptr;
    if (list == nullptr || list->empty()) {
        return {};
    }
    return memberString(list->front(), "question");
}

// Members in ascending order of their names, which is code-point order for UTF-8 keys.
std::string firstNonEmptyString(const JSONValue& input) {
    const JSONValue::Object* members = input.objectValue();
    if (members == nullptr) {
        return {};
    }
    // Only direct members count: strings nested in arrays or objects are passed over, as are empty
    // ones, so a later member can still supply the title.
    for (const auto& [name, member] : *members) {
        const std::string* text = member.stringValue();
        if (text != nullptr && !text->empty()) {
            return *text;
        }
    }
    return {};
}

std::string titleSource(std::string_view name, const JSONValue& input, const std::optional<std::string>& cwd) {
    if (name == "Bash") {
        return bashSource(input);
    }
    if (name == "Read" || name == "Edit" || name == "Write") {
        return relativePath(memberString(input, "file_path"), cwd);
    }
    if (name == "NotebookEdit") {
        return relativePath(memberString(input, "notebook_path"), cwd);
    }
    if (name == "Glob" || name == "Grep") {
        return memberString(input, "pattern");
    }
    if (name == "WebFetch") {
        return memberString(input, "url");
    }
    if (name == "WebSearch") {
        return memberString(input, "query");
    }
    // The same two names as in ToolCall::startsSubagent; keep both places in step.
    if (name == "Agent" || name == "Task") {
        const JSONValue* description = input.subscript("description");
        if (description != nullptr && description->stringValue() != nullptr) {
            return *description->stringValue();
        }
        return memberString(input, "subagent_type");
    }
    if (name == "AskUserQuestion") {
        return firstQuestion(input);
    }
    if (name == "TaskCreate") {
        return memberString(input, "subject");
    }
    return firstNonEmptyString(input);
}

// The first non-empty line (a CR before its LF is part of the line end), trimmed and cut.
std::string oneLine(std::string_view text) {
    std::string_view line;
    for (std::string_view piece : TextLines::split(text)) {
        if (!piece.empty()) {
            line = piece;
            break;
        }
    }
    line = Unicode::trimWhitespace(line);
    std::string_view kept = Unicode::graphemePrefix(line, ToolSummary::maxTitleLength);
    // The prefix is counted in user-perceived characters, but comparing byte sizes is enough to
    // tell whether anything was cut. The ellipsis comes on top of the limit.
    if (kept.size() == line.size()) {
        return std::string(line);
    }
    return std::string(kept) + "…";
}

} // namespace

std::string ToolSummary::displayName(std::string_view name) {
    constexpr std::string_view prefix = "mcp__";
    if (!name.starts_with(prefix)) {
        return std::string(name);
    }
    std::string_view rest = name.substr(prefix.size());
    // The first separator after the prefix ends the server part, so "mcp__a__b__c" shows as "a:
    // b__c". A name without a second separator, such as "mcp__a", is returned whole, prefix
    // included.
    std::size_t separator = rest.find("__");
    if (separator == std::string_view::npos) {
        return std::string(name);
    }
    return std::string(rest.substr(0, separator)) + ": " + std::string(rest.substr(separator + 2));
}

std::string ToolSummary::title(std::string_view name, const JSONValue& input, const std::optional<std::string>& cwd) {
    return oneLine(titleSource(name, input, cwd));
}

} // namespace vantle
