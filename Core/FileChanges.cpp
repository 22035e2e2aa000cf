/*
 * Builds the list of changed files from two sources. A hook event moves its path to the newest
 * end, while a chat log is scanned for successful calls whose unseen paths go to the oldest end.
 * Both sources find the path through the same lookup by tool name. The list holds the order and
 * the set answers membership, so a path added to one must also be added to the other.
 */
#include "Core/FileChanges.h"

#include <algorithm>

namespace vantle {
namespace {

// The file a file-changing tool names in its input; nothing for other tools, or when the
// member is not a string.
const std::string* changedFile(std::string_view toolName, const JSONValue& input) {
    std::string_view key;
    if (toolName == "Edit" || toolName == "Write" || toolName == "MultiEdit") {
        key = "file_path";
    } else if (toolName == "NotebookEdit") {
        key = "notebook_path";
    } else {
        return nullptr;
    }
    const JSONValue* member = input.subscript(key);
    return member != nullptr ? member->stringValue() : nullptr;
}

} // namespace

std::vector<std::string> FileChanges::paths() const {
    return {ordered.rbegin(), ordered.rend()};
}

FileChanges FileChanges::applying(const HookEnvelope& envelope) const {
    const auto* completed = envelope.event.as<HookEvent::PostToolUse>();
    const std::string* path =
        completed != nullptr ? changedFile(completed->call.name, completed->call.input) : nullptr;
    if (path == nullptr) {
        return *this;
    }
    FileChanges changed = *this;
    // Erasing before appending moves a repeated path instead of listing it twice: [a, b] with a
    // new change of a becomes [b, a].
    std::erase(changed.ordered, *path);
    changed.ordered.push_back(*path);
    changed.members.insert(*path);
    return changed;
}

FileChanges FileChanges::merging(const ChatLog& log) const& {
    return FileChanges(*this).merging(log);
}

FileChanges FileChanges::merging(const ChatLog& log) && {
    std::vector<std::string> found;
    const ChatItems& items = log.items();
    items.forEachChangedSince(merged, [&](std::size_t position) {
        const ChatTool* tool = items[position].as<ChatTool>();
        if (tool == nullptr || !tool->result || tool->isError) {
            return;
        }
        const std::string* path = changedFile(tool->name, tool->input);
        // The insertion is also the duplicate test, against the listed paths and against those
        // found earlier in this walk.
        if (path != nullptr && members.insert(*path).second) {
            found.push_back(*path);
        }
    });
    // Remembered even when nothing was found, so that the next merge can skip these items.
    merged = items;
    if (found.empty()) {
        return std::move(*this);
    }
    // The path met first ends up newest of the found block: found [c, a] and listed [x] give [a,
    // c, x].
    std::ranges::reverse(found);
    found.insert(found.end(), std::make_move_iterator(ordered.begin()),
                 std::make_move_iterator(ordered.end()));
    ordered = std::move(found);
    return std::move(*this);
}

bool FileChanges::contains(std::string_view path) const {
    return members.contains(std::string(path));
}

bool FileChanges::containsChanges(std::string_view folder) const {
    std::string prefix(folder);
    // Without the slash, folder "/a/b" would also match "/a/bc/file".
    if (!prefix.ends_with('/')) {
        prefix += '/';
    }
    return std::ranges::any_of(ordered, [&](const std::string& path) { return path.starts_with(prefix); });
}

} // namespace vantle
