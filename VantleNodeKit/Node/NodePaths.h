#pragma once

#include "Core/WorkspaceList.h"
#include "Platform/SystemError.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Net/NodeIdentity.h"

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vantle {

// Where the node keeps its files: the data directory (identity, paired devices, settings, workspaces and
// the files of other parts), this run's folder of hook settings (one file per claude session), and
// claude's projects folder where transcripts are found. Resolved once at start; an immutable value.
struct NodePaths {
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* directoryOverrideKey = "VANTLE_NODE_DIR";
    // Every hook-settings folder's name begins with this, then the node's process id.
    static constexpr std::string_view settingsPrefix = "vantle-hooks-";

    std::filesystem::path dataDirectory;
    std::filesystem::path settingsDirectory;
    std::filesystem::path claudeProjects;

    std::filesystem::path identityFile() const { return dataDirectory / "node.json"; }
    std::filesystem::path pairingFile() const { return dataDirectory / "devices.json"; }
    std::filesystem::path nodeSettingsFile() const { return dataDirectory / "settings.json"; }
    std::filesystem::path workspacesFile() const { return dataDirectory / "workspaces.json"; }

    // The data directory is VANTLE_NODE_DIR (against the working folder when relative), else "Vantle
    // Node" in the user's data folder; it is created open to its owner only. Hook-settings folders of
    // runs that ended are removed, and this run's is created, likewise private, in the user's temporary
    // folder. A variable set empty counts as unset.
    static std::expected<NodePaths, SystemError> standard(const Environment& environment);
    // Removes the entries in `folder` named like hook-settings folders whose node no longer runs, files
    // and folders alike, and only the user's own.
    static void removeStaleSettingsDirectories(const std::filesystem::path& folder);

    // Readies the data directory for the node that now holds it, before the node writes there: what
    // other users could change (the folder, or a file in it that a node with an open file-creation
    // mask once left writable) becomes its owner's alone, each change logged; temporary
    // files that writes killed midway left behind are removed.
    void prepareDataDirectory() const;

    // The stored identity. A new one is made and stored only when node.json does not exist; one that
    // does not decode is moved aside (logged) and replaced; one that cannot be read is an error, because
    // a new identity would cut the node off from every paired device.
    std::expected<NodeIdentity, SystemError> loadIdentity() const;
    std::expected<void, SystemError> saveIdentity(const NodeIdentity& identity) const;
    // The stored list; the empty list when there is none. One that does not decode is moved aside
    // (logged) and the empty list is returned; one that cannot be read is an error, so that the caller
    // does not save over it.
    std::expected<WorkspaceList, SystemError> loadWorkspaces() const;
    // Failures are logged, not returned.
    void save(const WorkspaceList& list) const;
    // Writes one session's hook settings and returns the file's full path.
    std::expected<std::string, SystemError> writeSettings(std::string_view data, const UUID& routeID) const;
    // Deletes this run's hook-settings folder with its contents; failures are ignored.
    void removeSettingsDirectory() const;
};

} // namespace vantle
