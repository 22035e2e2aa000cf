// The usage probe and what it feeds: the plan usage in the node's state and the slash commands a
// device offers while the user types; and the node's rename.

#include "Core/ClaudeCommand.h"
#include "Core/SlashCommands.h"
#include "Platform/NodeLog.h"
#include "Platform/Spawn.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

#include <algorithm>
#include <memory>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace vantle {

namespace {

// The IANA name of the system's zone, in which "/usage" writes reset times that name none.
std::string systemTimeZone() {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    std::string name;
    if (zone)
        zone->getID(id).toUTF8String(name);
    return name.empty() ? std::string("UTC") : name;
}

} // namespace

void Node::probe(const UUID& workspace) {
    if (setup != ClaudeSetup::ready || !claudePath)
        return;
    const auto found = std::ranges::find(list.workspaces, workspace, &Workspace::id);
    if (found == list.workspaces.end())
        return;
    probeQueue.push_back({workspace, *claudePath, found->folderPath});
    if (probing)
        return;
    probing = true;
    spawn(executor, runProbes(shared_from_this()));
}

// One run at a time: the probes share the account's rate limit and would only race each other.
Task<void> Node::runProbes(std::shared_ptr<Node> node) {
    // However the runs end, a later probe must be able to start them again.
    struct Done {
        Node& node;
        ~Done() { node.probing = false; }
    } done{*node};
    while (!node->probeQueue.empty()) {
        ProbeRun next = std::move(node->probeQueue.front());
        node->probeQueue.pop_front();
        const auto result = co_await ClaudeCommand::run(
            &node->executor, node->configuration.commandRunner.get(), next.executable,
            ClaudeProbe::arguments(), next.folder, std::chrono::duration<double>(probeTimeLimit).count(),
            node->configuration.environment);
        // Whatever its exit status: a run cut off by the limit may still have printed its commands.
        if (result)
            node->probed(ClaudeProbe::parse(Unicode::repaired(result->output)), next.workspace);
    }
}

void Node::probed(ClaudeProbe result, const UUID& workspace) {
    if (!result.slashCommands.empty())
        commands[workspace] = result;
    if (!result.resultText)
        return;
    const Clock::time_point current = now();
    usage = UsageReport::parse(*result.resultText, current, systemTimeZone());
    usageCheckedAt = current;
    publishState();
}

void Node::sendCommands(const UUID& workspace, const std::shared_ptr<ScreenClient>& client) {
    std::vector<WireSuggestion> suggestions;
    if (const auto found = commands.find(workspace); found != commands.end()) {
        for (auto& suggestion :
             SlashCommands::suggestions("", found->second.slashCommands, found->second.skills))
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
    if (usageCheckedAt && *usageCheckedAt > now())
        return;
    if (!list.workspaces.empty())
        probe(list.workspaces.front().id);
}

bool Node::renameNode(std::string_view name, const std::shared_ptr<ScreenClient>& client) {
    const auto valid = NodeIdentity::validName(name);
    if (!valid) {
        if (client)
            client->send({ServerMessage::Error{std::string(invalidNodeName)}});
        return false;
    }
    NodeIdentity renamed = identity();
    renamed.name = *valid;
    // Stored first: a name that is not in node.json would be gone with the next start.
    if (const auto saved = paths.saveIdentity(renamed); !saved) {
        if (client)
            client->send({ServerMessage::Error{std::string(nodeNameNotSaved) + saved.error().message()}});
        return false;
    }
    identityStore.replace(renamed);
    NodeLog::info("이 기기 이름을 바꿨어요: " + *valid);
    publishState();
    return true;
}

} // namespace vantle
