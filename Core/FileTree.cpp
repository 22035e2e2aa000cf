/*
 * Flattens the loaded listings into rows and keeps the tree's state consistent as listings arrive.
 * Opening a folder only marks its path; the folder then counts as unloaded until a listing is
 * stored for it, and its children appear in the rows after that. Storing a listing also prunes
 * state for sub-folders that have vanished. Changes are made on a copy, so the tree they start
 * from stays as it was.
 */
#include "Core/FileTree.h"

#include <algorithm>
#include <unordered_set>

namespace vantle {

namespace {

// Whether `path` lies below the folder whose paths begin with `prefix`, under a sub-folder that
// the folder no longer has.
bool isStale(std::string_view path, std::string_view prefix,
             const std::unordered_set<std::string_view>& subfolders) {
    if (!path.starts_with(prefix) || path.size() == prefix.size())
        return false;
    // Cuts the path down to the direct child of the folder: with prefix "/p/", "/p/src/core" is
    // judged by "/p/src". When no further slash follows, the whole path is that child.
    const auto end = path.find('/', prefix.size());
    return !subfolders.contains(path.substr(0, end));
}

} // namespace

std::vector<FileTree::Row> FileTree::rows() const {
    // Walked with a stack of open listings, so that a deep tree costs no call depth. A folder
    // listed inside itself, which a caller's listing could claim, is shown but not opened again.
    struct Open {
        // The view and the pointer refer into `listings`, which this const walk does not change,
        // so they stay valid while the stack grows and shrinks.
        std::string_view folder;
        const std::vector<FileEntry>* entries;
        std::size_t next;
    };
    std::vector<Row> rows;
    std::vector<Open> open;
    if (auto root = listings.find(root_); root != listings.end())
        open.push_back({root_, &root->second, 0});
    while (!open.empty()) {
        // This reference dies when the stack grows, so opening a sub-folder has to be the last
        // step of the round.
        Open& current = open.back();
        if (current.next == current.entries->size()) {
            open.pop_back();
            continue;
        }
        // The position moves on before a sub-folder is opened, so the walk resumes behind that
        // entry once the sub-folder is done.
        const FileEntry& entry = (*current.entries)[current.next++];
        const bool isExpanded = entry.isDirectory && expanded_.contains(entry.path);
        rows.push_back({entry, static_cast<int>(open.size()) - 1, isExpanded});
        const auto listing = isExpanded ? listings.find(entry.path) : listings.end();
        const bool alreadyOpen =
            std::ranges::any_of(open, [&](const Open& folder) { return folder.folder == entry.path; });
        if (listing != listings.end() && !alreadyOpen)
            open.push_back({listing->first, &listing->second, 0});
    }
    return rows;
}

std::vector<std::string> FileTree::unloaded() const {
    std::vector<std::string> folders;
    if (!listings.contains(root_))
        folders.push_back(root_);
    // The root is skipped here because it was handled above; if it is also marked open, it would
    // otherwise be listed twice.
    for (const std::string& folder : expanded_)
        if (folder != root_ && !listings.contains(folder))
            folders.push_back(folder);
    return folders;
}

FileTree FileTree::loading(std::vector<FileEntry> entries, std::string_view folder) const {
    FileTree tree = *this;
    const std::string prefix = folder.ends_with('/') ? std::string(folder) : std::string(folder) + "/";
    // Views into the strings of `entries`, which must stay untouched until both erasures below are
    // done.
    std::unordered_set<std::string_view> subfolders;
    for (const FileEntry& entry : entries)
        if (entry.isDirectory)
            subfolders.insert(entry.path);
    // The folder's own path lacks the trailing slash of the prefix, so its own state is not
    // pruned: loading "/p" never drops "/p" itself.
    std::erase_if(tree.listings,
                  [&](const auto& listing) { return isStale(listing.first, prefix, subfolders); });
    std::erase_if(tree.expanded_, [&](const std::string& path) { return isStale(path, prefix, subfolders); });
    tree.listings.insert_or_assign(std::string(folder), std::move(entries));
    return tree;
}

FileTree FileTree::toggling(std::string_view path) const {
    FileTree tree = *this;
    // Sub-folders opened below a closed folder stay in the set, so they show as open again when it
    // is reopened.
    if (auto open = tree.expanded_.find(path); open != tree.expanded_.end())
        tree.expanded_.erase(open);
    else
        tree.expanded_.emplace(path);
    return tree;
}

std::vector<std::string> FileTree::loadedDirectories(std::span<const std::string> changedAt) const {
    std::unordered_set<std::string_view> changed;
    for (std::string_view path : changedAt) {
        // The length check keeps the root "/" from becoming an empty path.
        if (path.size() >= 2 && path.ends_with('/'))
            path.remove_suffix(1);
        changed.insert(path);
    }
    std::vector<std::string> folders;
    // Walking the map instead of the changes gives text order and names a folder once, however
    // often it was reported.
    for (const auto& [folder, entries] : listings)
        if (changed.contains(folder))
            folders.push_back(folder);
    return folders;
}

} // namespace vantle
