// Who may open a shell, and where: a device asks for one in a workspace's folder or in the home folder,
// and the node's settings allow it.

#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/ShellCommand.h"
#include "Wire/ServerMessage.h"

#include <algorithm>

namespace vantle {

namespace {

constexpr std::string_view noSuchWorkspace = "그 워크스페이스가 없어요";
constexpr std::string_view shellsNotAllowed =
    "이 PC는 셸 열기를 꺼 두었어요. 그 PC의 노드 설정에서 켤 수 있어요.";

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
