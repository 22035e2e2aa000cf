// The workspaces on this PC and their claude sessions: adding, removing, renaming, starting and
// stopping them, with the list saved before each change is published.

#include "Core/GitHead.h"
#include "Platform/PathForm.h"
#include "Platform/Spawn.h"
#include "Platform/Unicode.h"
#include "Platform/UTF8Path.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

#include <filesystem>
#include <set>

namespace vantle {

namespace {

constexpr std::string_view notAFolder = "폴더가 아니에요: ";
constexpr std::string_view noPlainForm = "드라이브나 공유 폴더의 경로가 아니에요: ";

} // namespace

void Node::addWorkspace(std::string path, const std::shared_ptr<ConnectedDevice>& client) {
    // A volume or a device named in Windows' device namespace has no path that claude, git or the
    // workspace list could use.
    if (!PathForm::plain(path)) {
        client->send({ServerMessage::Error{std::string(noPlainForm) + path}});
        return;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(pathFromUTF8(path), error)) {
        client->send({ServerMessage::Error{std::string(notAFolder) + path}});
        return;
    }
    std::set<UUID> known;
    for (const Workspace& workspace : list.workspaces)
        known.insert(workspace.id);
    // The same folder twice leaves the list as it is; it is saved and published all the same.
    replaceList(list.adding(path, UUID::random(), UUID::random(), UUID::random()));
    const std::vector<Workspace> workspaces = list.workspaces;
    for (const Workspace& workspace : workspaces) {
        if (!known.contains(workspace.id))
            startWorkspace(workspace);
    }
    publishState();
}

void Node::removeWorkspace(const UUID& id) {
    const auto found = std::ranges::find(list.workspaces, id, &Workspace::id);
    if (found == list.workspaces.end())
        return;
    const Workspace workspace = *found;
    for (const WorkspaceSession& session : workspace.sessions)
        stopSession(session.id);
    shells->closeWorkspace(id);
    branches.erase(id);
    replaceList(list.removing(id));
    publishState();
}

void Node::addSession(const UUID& workspace) {
    if (std::ranges::find(list.workspaces, workspace, &Workspace::id) == list.workspaces.end())
        return;
    const UUID id = UUID::random();
    replaceList(list.addingSession(workspace, id, UUID::random()));
    if (const auto session = list.session(id))
        startSession(*session);
    publishState();
}

void Node::renameSession(const UUID& session, std::string_view title) {
    const std::string_view trimmed = Unicode::trimWhitespaceAndLineBreaks(title);
    replaceList(
        list.retitlingSession(session, trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed)));
    publishState();
}

void Node::closeSession(const UUID& session) {
    stopSession(session);
    replaceList(list.removingSession(session));
    publishState();
}

void Node::startWorkspace(const Workspace& workspace) {
    if (auto branch = GitHead::branch(workspace.folderPath))
        branches[workspace.id] = std::move(*branch);
    else
        branches.erase(workspace.id);
    for (const WorkspaceSession& session : workspace.sessions)
        startSession(session);
    if (setupCheck->state() == ClaudeSetup::ready)
        probe(workspace.id);
}

void Node::startSession(const WorkspaceSession& session) {
    // A session that already runs keeps its host: a second one would leave the first behind unseen.
    if (sessions.contains(session.id))
        return;
    const auto host = std::make_shared<SessionHost>(session.id, executor, transcripts);
    sessions.emplace(session.id, host);
    host->watcher.emplace();
    spawn(executor, watchTranscript(weak_from_this(), session.id, host, *host->watcher));
    // Until the installation check has found a usable claude, the check starts it.
    if (setupCheck->state() == ClaudeSetup::ready)
        startClaude(session.id);
}

void Node::stopSession(const UUID& session) {
    agentWatches->stopSession(session);
    const auto found = sessions.find(session);
    if (found == sessions.end())
        return;
    const std::shared_ptr<SessionHost> host = found->second;
    sessions.erase(found);
    answerHeldHooks(*host);
    host->terminate();
}

void Node::replaceList(WorkspaceList changed) {
    list = std::move(changed);
    saveList();
}

void Node::saveList() const {
    if (listLoaded)
        paths.save(list);
}

} // namespace vantle
