#pragma once

#include "Core/FileEntry.h"

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// An expandable folder tree for a file browser: a root, the folders the user opened and the listings
// loaded so far, flattened on demand into indented rows. It reads no folder itself: its owner lists
// the folders that `unloaded` names and hands each listing to `loading`. Every change gives a new tree.
class FileTree {
public:
    struct Row {
        FileEntry entry;
        int depth = 0; // 0 for the root's own entries
        bool isExpanded = false;

        const std::string& id() const { return entry.path; }
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit FileTree(std::string root) : root_(std::move(root)) {}

    const std::string& root() const { return root_; }
    const std::set<std::string, std::less<>>& expanded() const { return expanded_; }

    // The visible rows: each open folder's entries right below it, one level deeper.
    std::vector<Row> rows() const;
    // The root, then the open folders in text order, that have no listing yet.
    std::vector<std::string> unloaded() const;
    // The listing stored for `folder`; what was kept for sub-folders that are gone (or are files now),
    // and for everything below them, is dropped.
    FileTree loading(std::vector<FileEntry> entries, std::string_view folder) const;
    // The folder opened when closed, closed when open; listings stay.
    FileTree toggling(std::string_view path) const;
    // The loaded folders among the changed paths (a trailing "/" ignored), in text order.
    std::vector<std::string> loadedDirectories(std::span<const std::string> changedAt) const;

    friend bool operator==(const FileTree&, const FileTree&) = default;

private:
    std::string root_;
    std::set<std::string, std::less<>> expanded_;
    std::map<std::string, std::vector<FileEntry>, std::less<>> listings;
};

} // namespace vantle
