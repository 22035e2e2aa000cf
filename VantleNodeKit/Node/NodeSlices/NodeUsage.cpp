// What the usage probe is asked for: the slash commands a device offers while the user types and the
// plan usage in the node's state; and the node's rename.

#include "Core/SlashCommands.h"
#include "Platform/NodeLog.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

#include <algorithm>

namespace vantle {

namespace {

constexpr std::string_view nodeNameNotSaved = "이름을 저장하지 못했어요: ";

} // namespace

void Node::probe(const UUID& workspace) {
    const auto& claudePath = setupCheck->claudePath();
    if (setupCheck->state() != ClaudeSetup::ready || !claudePath)
        return;
    const auto found = std::ranges::find(list.workspaces, workspace, &Workspace::id);
    if (found == list.workspaces.end())
        return;
    usageProbe->probe(workspace, *claudePath, found->folderPath);
}

void Node::sendCommands(const UUID& workspace, const std::shared_ptr<ConnectedDevice>& client) {
    std::vector<WireSuggestion> suggestions;
    if (const ClaudeProbe* found = usageProbe->commands(workspace)) {
        for (auto& suggestion : SlashCommands::suggestions("", found->slashCommands, found->skills))
            suggestions.push_back(
                {std::move(suggestion.name), std::move(suggestion.detail), suggestion.isBuiltin});
    } else {
        // The device asks again for what this probe finds.
        probe(workspace);
    }
    client->send({ServerMessage::Commands{workspace, std::move(suggestions)}});
}

void Node::refreshUsage() {
    // A report from the future (the clock was set back) stays until the clock catches up.
    if (const auto checkedAt = usageProbe->checkedAt(); checkedAt && *checkedAt > now())
        return;
    if (!list.workspaces.empty())
        probe(list.workspaces.front().id);
}

bool Node::renameNode(std::string_view name, const std::shared_ptr<ConnectedDevice>& client) {
    const auto valid = NodeIdentity::validName(name);
    if (!valid) {
        if (client)
            client->send({ServerMessage::Error{std::string(NodeIdentity::invalidName)}});
        return false;
    }
    NodeIdentity renamed = identity();
    renamed.name = *valid;
    // Stored first: a name that is not in node.json would be gone with the next start.
    if (const auto saved = paths.saveIdentity(renamed); !saved) {
        if (client)
            client->send({ServerMessage::Error{std::string(nodeNameNotSaved) + saved.error().systemWords()}});
        return false;
    }
    identityStore.replace(renamed);
    NodeLog::info("이 기기 이름을 바꿨어요: " + *valid);
    publishState();
    return true;
}

} // namespace vantle
