// A device following one sub-agent's chat: the sub-agent's transcript is read for that device alone,
// every half second, and what changed goes to it as "agentChat".

#include "Core/SubagentLookup.h"
#include "Core/SubagentPaths.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

#include <algorithm>

namespace vantle {

// Keeps at most one watch per device in `agentWatches`, under the client's id. Focusing drops the
// device's earlier watch, then spawns a `watchAgent` loop that calls `pollAgent` until its token
// is cancelled or the node is gone. Each poll finds the sub-agent's id, then its transcript, reads
// it through the watch's feed and sends the difference. Naming neither an agent nor a tool use, or
// an unknown session, just ends the watching.
void Node::focusAgent(const std::shared_ptr<ScreenClient>& client, const UUID& session,
                      std::optional<std::string> agent, std::optional<std::string> toolUseID) {
    stopWatchingAgent(client->id());
    if ((!agent && !toolUseID) || !sessions.contains(session))
        return;
    auto watch = std::make_shared<AgentWatch>(session, std::move(agent), std::move(toolUseID), transcripts);
    agentWatches[client->id()] = watch;
    spawn(executor, watchAgent(executor, weak_from_this(), watch->key, client, watch->polling));
}

void Node::stopWatchingAgent(const UUID& client) {
    const auto found = agentWatches.find(client);
    if (found == agentWatches.end())
        return;
    found->second->polling.cancel();
    agentWatches.erase(found);
}

void Node::stopWatchingAgentsOf(const UUID& session) {
    // A session may be watched by several devices, so the whole map is walked; `erase` hands back
    // the next entry, as the erased iterator is no longer valid.
    for (auto each = agentWatches.begin(); each != agentWatches.end();) {
        if (each->second->session != session) {
            ++each;
            continue;
        }
        each->second->polling.cancel();
        each = agentWatches.erase(each);
    }
}

Task<void> Node::watchAgent(Executor& executor, std::weak_ptr<Node> weak, UUID key,
                            std::shared_ptr<ScreenClient> client, CancelToken cancel) {
    while (!cancel.isCancelled()) {
        // The node is held only for the poll and released before the sleep, so a waiting loop
        // doesn't keep it alive.
        if (const auto node = weak.lock())
            co_await node->pollAgent(key, client);
        else
            break;
        co_await sleep(executor, agentPoll, cancel);
    }
}

Task<void> Node::pollAgent(UUID key, std::shared_ptr<ScreenClient> client) {
    const auto found = agentWatches.find(client->id());
    // The key tells a replaced watch from its successor under the same client id: a late poll of
    // the old loop ends here.
    if (found == agentWatches.end() || found->second->key != key)
        co_return;
    // This shared copy keeps the watch alive across the awaits below, even when its map entry is
    // erased meanwhile.
    const std::shared_ptr<AgentWatch> watch = found->second;
    const auto host = sessions.find(watch->session);
    if (host == sessions.end())
        co_return;
    const AgentTree& tree = host->second->core.agents;
    const std::optional<std::string> mainTranscript = host->second->core.transcriptPath;

    // A device may know only the tool use that launched the agent. Until that resolves to an id,
    // each poll tries again; once found, the id stays in the watch.
    if (!watch->agentID && watch->toolUseID) {
        if (const AgentNode* agent = tree.agent(*watch->toolUseID))
            watch->agentID = agent->id;
        else if (mainTranscript)
            watch->agentID = SubagentLookup::agentID(*watch->toolUseID, *mainTranscript);
    }
    if (!watch->agentID)
        co_return;
    const auto known = std::ranges::find(tree.agents, *watch->agentID, &AgentNode::id);
    std::optional<std::string> path = known != tree.agents.end() ? known->transcriptPath : std::nullopt;
    if (!path && mainTranscript)
        path = SubagentPaths::transcript(*watch->agentID, *mainTranscript);
    if (!path)
        co_return;

    // The feed reads on its own turn: from here on the device may have moved on, and the session gone.
    std::optional<ChatLog> log;
    // A first or changed path starts the chat over: a fresh builder, and `sent` cleared so that
    // the device gets a whole list instead of a change to the old one.
    if (path != watch->path) {
        watch->path = path;
        watch->chat = WireChatBuilder();
        watch->sent = false;
        std::optional<ChatLog> followed = co_await watch->feed.follow(*path);
        log = std::move(followed);
    }
    // Polled after a fresh follow too; a newer log replaces the followed one.
    std::optional<ChatLog> polled = co_await watch->feed.poll();
    if (polled)
        log = std::move(polled);
    // Checked again after the awaits: a watch stopped or replaced during the read sends nothing.
    const auto current = agentWatches.find(client->id());
    if (current == agentWatches.end() || current->second != watch || !log)
        co_return;

    // Needed before a whole send as well, since it fills the segments that `whole` takes.
    std::optional<ChatDelta> delta = watch->chat.update(log->items(), folderOf(watch->session));
    if (!watch->sent) {
        // A device that holds nothing yet gets the whole list, even an empty one.
        delta = ChatDelta::whole(watch->chat.segments());
        watch->sent = true;
    }
    if (delta)
        client->send({ServerMessage::AgentChat{watch->session, *watch->agentID, std::move(*delta)}});
}

} // namespace vantle
