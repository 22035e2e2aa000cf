#pragma once

#include "Core/ChatLog.h"
#include "Core/HookEnvelope.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantle {

// The files a session's tool calls changed, learnt from completed tool hooks and from the
// successful edits in its chat. Paths are taken exactly as the tools wrote them.
struct FileChanges {
    // Each path once, the most recently changed last.
    std::vector<std::string> ordered;
    std::unordered_set<std::string> members;

    static FileChanges empty() { return {}; }

    // The most recently changed first.
    std::vector<std::string> paths() const;

    // A PostToolUse of Edit, Write, MultiEdit or NotebookEdit records its file as the newest
    // change; every other event changes nothing.
    FileChanges applying(const HookEnvelope& envelope) const;
    // Adds the files of the log's successful file-changing calls that are not listed yet, as
    // older than every listed one, ordered among themselves by their latest change in the log.
    // Merging the next version of the same chat looks only at the items that changed since.
    FileChanges merging(const ChatLog& log) const&;
    // The same, in this value's own storage: no copy of the list.
    FileChanges merging(const ChatLog& log) &&;

    bool contains(std::string_view path) const;
    // Whether a listed path lies inside the folder.
    bool containsChanges(std::string_view folder) const;

    // The paths; what was merged last is a shortcut, not a difference.
    bool operator==(const FileChanges& other) const {
        return ordered == other.ordered && members == other.members;
    }

private:
    // The items merged last. Each of them whose call succeeded has its path in `members`, and
    // members are never taken away, so an item still in the same place (the very same object:
    // items are shared, never changed) holds nothing new.
    ChatItems merged;
};

} // namespace vantle
