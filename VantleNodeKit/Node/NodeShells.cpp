// Who may open a shell, and where: a device asks for one in a workspace's folder or in the home folder,
// and the node's settings allow it.

#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/ShellCommand.h"
#include "Wire/ServerMessage.h"

#include <algorithm>

namespace vantle {

namespace {

void refuse(const std::shared_ptr<ConnectedDevice>& client, std::string_view message) {
    client->send({ServerMessage::Error{std::string(message)}});
}

} // namespace

void Node::openShell(const UUID& workspace, const std::shared_ptr<ConnectedDevice>& client) {
    if (!settings.allowShells)
        return refuse(client, shellsNotAllowed);
    const auto found = std::ranges::find(list.workspaces, workspace, &Workspace::id);
    if (found == list.workspaces.end())
        return refuse(client, noSuchWorkspace);
    shells->open(workspace, found->folderPath);
}

void Node::openMachineShell(const std::shared_ptr<ConnectedDevice>& client) {
    if (!settings.allowShells)
        return refuse(client, shellsNotAllowed);
    shells->open(std::nullopt, ShellCommand::home(configuration.environment));
}

} // namespace vantle
