#pragma once

#include "Core/WorkspaceList.h"
#include "Platform/SystemError.h"

#include <expected>
#include <filesystem>
#include <optional>

namespace vantle {

// The workspace list as the node keeps it in workspaces.json: read once, when the store is made, and
// written whole after each change. A file that exists but cannot be read is never written over, so a
// passing read error cannot replace the user's workspaces with an empty list; a file that reads but
// does not decode is moved aside first and the store starts empty.
class WorkspaceStore {
public:
    explicit WorkspaceStore(std::filesystem::path file);

    const WorkspaceList& list() const { return current; }
    // False when the file could not be read (or could not be moved aside): changes are then kept
    // in memory only.
    bool canSave() const { return saving; }
    // Where an undecodable file was moved.
    const std::optional<std::filesystem::path>& setAside() const { return movedTo; }

    // Takes the new list and writes it; fails, keeping the new list in memory, when saving is off or
    // the write fails.
    std::expected<void, SystemError> replace(WorkspaceList list);

private:
    void load();

    std::filesystem::path file;
    WorkspaceList current = WorkspaceList::empty();
    bool saving = false;
    std::optional<std::filesystem::path> movedTo;
};

} // namespace vantle
