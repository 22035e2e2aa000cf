// Shells devices open on the machine: the user's shell in a workspace's folder or in the home folder.

#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/ShellCommand.h"
#include "Wire/ServerMessage.h"

#include <algorithm>

namespace vantle {

namespace {

void refuse(const std::shared_ptr<ScreenClient>& client, std::string_view message) {
    client->send({ServerMessage::Error{std::string(message)}});
}

} // namespace

void Node::openShell(const UUID& workspace, const std::shared_ptr<ScreenClient>& client) {
    if (!settings.allowShells)
        return refuse(client, shellsNotAllowed);
    const auto found = std::ranges::find(list.workspaces, workspace, &Workspace::id);
    if (found == list.workspaces.end())
        return refuse(client, noSuchWorkspace);
    startShell(workspace, found->folderPath);
}

void Node::openMachineShell(const std::shared_ptr<ScreenClient>& client) {
    if (!settings.allowShells)
        return refuse(client, shellsNotAllowed);
    startShell(std::nullopt, ShellCommand::home(configuration.environment));
}

void Node::startShell(std::optional<UUID> workspace, const std::string& directory) {
    const ShellCommand::Launch shell = ShellCommand::shell(configuration.environment);
    const auto [cols, rows] = configuration.terminalSize;
    auto host = std::make_shared<TerminalHost>(UUID::random(), shell.title, workspace, cols, rows);
    // The exit comes from the process's own thread; a shell closed meanwhile is gone and stays gone.
    host->pty->onExit = [node = weak_from_this(), process = std::weak_ptr(host->pty), id = host->id](int) {
        if (const auto alive = node.lock())
            alive->executor.post([node, process, id] {
                const auto current = node.lock();
                const auto ended = process.lock();
                if (current && ended)
                    current->shellExited(id, ended);
            });
    };
    shells.push_back(host);
    host->pty->start(shell.executable, shell.arguments, ShellCommand::environment(configuration.environment),
                     directory);
    publishState();
}

void Node::closeShell(const UUID& id) {
    const auto found = std::ranges::find(shells, id, &TerminalHost::id);
    if (found == shells.end())
        return;
    const std::shared_ptr<TerminalHost> host = *found;
    shells.erase(found);
    host->pty->terminate(shellGrace);
    publishState();
}

void Node::closeShells(const UUID& workspace) {
    const auto inWorkspace = [&](const std::shared_ptr<TerminalHost>& host) {
        return host->workspaceID == workspace;
    };
    for (const auto& host : shells) {
        if (inWorkspace(host))
            host->pty->terminate(shellGrace);
    }
    std::erase_if(shells, inWorkspace);
}

void Node::closeAllShells() {
    if (shells.empty())
        return;
    for (const auto& host : shells)
        host->pty->terminate(shellGrace);
    shells.clear();
    publishState();
}

void Node::shellExited(const UUID& id, const std::shared_ptr<PTYProcess>& process) {
    const auto found = std::ranges::find_if(
        shells, [&](const auto& host) { return host->id == id && host->pty == process; });
    if (found == shells.end())
        return;
    shells.erase(found);
    publishState();
}

std::optional<std::vector<WireShell>> Node::wireShells(std::optional<UUID> workspace) const {
    std::vector<WireShell> matching;
    for (const auto& host : shells) {
        if (host->workspaceID == workspace)
            matching.push_back({host->id, host->title});
    }
    if (matching.empty())
        return std::nullopt;
    return matching;
}

} // namespace vantle
