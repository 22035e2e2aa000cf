#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The branch, or the short commit of a detached checkout, that a folder's git repository has checked
// out, read from its HEAD file. None for anything unreadable or unrecognised.
struct GitHead {
    // Follows a ".git" folder, or a ".git" file that points to the git directory (worktrees,
    // submodules).
    static std::optional<std::string> branch(const std::string& folder);

    static std::optional<std::string> branchFromHEAD(std::string_view head);

    // The path after "gitdir: " in a ".git" file.
    static std::optional<std::string> gitDirectory(std::string_view dotGitFile);
};

} // namespace vantle
