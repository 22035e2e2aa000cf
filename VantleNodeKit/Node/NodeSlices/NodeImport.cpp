// Workspace import: a list kept elsewhere (an older workspaces.json) merged into the running node, its
// new workspaces and sessions started as if a device had added them.

#include "Platform/NodeLog.h"
#include "Platform/UTF8Path.h"
#include "VantleNodeKit/Node/Node.h"

#include <filesystem>
#include <set>

namespace vantle {

Node::ImportResult Node::importWorkspaces(WorkspaceList incoming) {
    ImportResult result;
    // A folder this PC does not have could never be worked in.
    std::erase_if(incoming.workspaces, [&result](const Workspace& workspace) {
        std::error_code error;
        const bool missing = !std::filesystem::is_directory(pathFromUTF8(workspace.folderPath), error);
        result.skipped += missing ? 1 : 0;
        return missing;
    });

    std::set<UUID> knownWorkspaces;
    std::set<UUID> knownSessions;
    for (const Workspace& workspace : list.workspaces) {
        knownWorkspaces.insert(workspace.id);
        for (const WorkspaceSession& session : workspace.sessions)
            knownSessions.insert(session.id);
    }
    list = list.merging(incoming);

    // A copy: starting a session must not walk a list that changes under it.
    const std::vector<Workspace> workspaces = list.workspaces;
    for (const Workspace& workspace : workspaces) {
        if (!knownWorkspaces.contains(workspace.id)) {
            ++result.workspaces;
            result.sessions += static_cast<std::int64_t>(workspace.sessions.size());
            startWorkspace(workspace);
            continue;
        }
        for (const WorkspaceSession& session : workspace.sessions) {
            if (knownSessions.contains(session.id))
                continue;
            ++result.sessions;
            startSession(session);
        }
    }

    if (result.workspaces + result.sessions > 0) {
        saveList();
        publishState();
    }
    NodeLog::info("워크스페이스를 가져왔어요: 새 워크스페이스 " + std::to_string(result.workspaces) +
                  "개, 새 세션 " + std::to_string(result.sessions) + "개, 폴더가 없어 건너뜀 " +
                  std::to_string(result.skipped) + "개");
    return result;
}

} // namespace vantle
