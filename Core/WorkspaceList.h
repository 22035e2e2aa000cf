#pragma once

#include "Core/Workspace.h"
#include "Platform/Failure.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The node's record of workspaces and their sessions, kept in "workspaces.json". A plain value:
// every change returns a new list. Ids are not forced unique: queries answer the first match and
// changes apply to every match.
struct WorkspaceList {
    static constexpr std::int64_t currentVersion = 2;

    std::int64_t version = currentVersion;
    std::vector<Workspace> workspaces;

    static const WorkspaceList& empty();

    std::optional<WorkspaceSession> session(const UUID& id) const;
    std::optional<Workspace> workspace(const UUID& containingSession) const;

    // A new workspace holding one session, unless the folder is already listed (on Windows in any letter
    // case: the first form stays).
    WorkspaceList adding(std::string_view folderPath, const UUID& id, const UUID& sessionKey,
                         const UUID& sessionID) const;
    WorkspaceList removing(const UUID& id) const;
    WorkspaceList addingSession(const UUID& to, const UUID& id, const UUID& claudeSessionID) const;
    // A workspace left without sessions stays.
    WorkspaceList removingSession(const UUID& id) const;
    WorkspaceList updatingClaudeSession(const UUID& id, const UUID& to) const;
    // The title exactly as given; none clears it.
    WorkspaceList retitlingSession(const UUID& id, const std::optional<std::string>& to) const;
    // Folds in the workspaces and sessions of another list (an older file being imported); sessions
    // already known by either id are left out, so importing twice changes nothing.
    WorkspaceList merging(const WorkspaceList& other) const;

    // The text of workspaces.json: pretty-printed, keys in ascending order.
    std::string encoded() const;
    // The list as stored, version included. Fails as a whole, naming what is wrong.
    static std::expected<WorkspaceList, Failure> decoded(std::string_view text);
    // The stored workspaces as a list of the current version.
    static std::expected<WorkspaceList, Failure> decode(std::string_view text);

    // A folder path as workspaces store it: absolute (against the working folder), separated by "/",
    // without "." and ".." components or a trailing "/", and on Windows in its plain form (PathForm::plain)
    // with an upper-case drive letter ("C:/Users/ann/app", "C:/"). Paths are compared in it as
    // PathForm::comparable tells names apart.
    static std::string standardized(std::string_view folderPath);

    friend bool operator==(const WorkspaceList&, const WorkspaceList&) = default;
};

} // namespace vantle
