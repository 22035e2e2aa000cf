/*
 * Sends each device the chat of the one sub-agent it follows, by polling that sub-agent's
 * transcript. follow registers a watch under the device's id and spawns run, which polls until its
 * token is cancelled or the AgentWatches object is gone. Each poll finds the transcript, reads it
 * through the watch's feed and sends what changed. The coroutines hold the owner weakly and look
 * the watch up again by key after the read, because the device may have been moved to another
 * watch meanwhile.
 */
#include "VantleNodeKit/Node/AgentWatches.h"

#include "Core/SubagentLookup.h"
#include "Core/SubagentPaths.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "Wire/ServerMessage.h"

#include <algorithm>

namespace vantle {

namespace {

// The chat of the transcript at `path` when it changed, the feed starting over on a new path. Reads on
// the feed's executor, holding the watch alone meanwhile.
Task<std::optional<ChatLog>> readChat(std::shared_ptr<AgentWatch> watch, std::string path) {
    std::optional<ChatLog> log;
    // A new path drops the segments built from the old transcript and clears `sent`, so the device
    // next gets a whole list and not a delta against another chat.
    if (path != watch->path) {
        watch->path = path;
        watch->chat = WireChatBuilder();
        watch->sent = false;
        std::optional<ChatLog> followed = co_await watch->feed.follow(std::move(path));
        log = std::move(followed);
    }
    // Polled even right after follow, to pick up what was written since. When the poll finds
    // nothing new, the log from follow stands.
    std::optional<ChatLog> polled = co_await watch->feed.poll();
    if (polled)
        log = std::move(polled);
    co_return log;
}

} // namespace

std::shared_ptr<AgentWatches> AgentWatches::create(Executor& executor, Executor& transcripts,
                                                   SessionLookup sessionOf) {
    // follow calls weak_from_this, which gives a usable pointer only when a shared_ptr owns the
    // object.
    return std::shared_ptr<AgentWatches>(new AgentWatches(executor, transcripts, std::move(sessionOf)));
}

AgentWatches::AgentWatches(Executor& executor, Executor& transcripts, SessionLookup sessionOf)
    : executor(executor), transcripts(transcripts), sessionOf(std::move(sessionOf)) {}

void AgentWatches::follow(const std::shared_ptr<ConnectedDevice>& client, const UUID& session,
                          std::optional<std::string> agent, std::optional<std::string> toolUseID) {
    // A device has one watch at a time. The old one ends even when the new request is then turned
    // down for lacking both ids or a live session.
    stop(client->id());
    if ((!agent && !toolUseID) || !sessionOf(session).host)
        return;
    auto watch = std::make_shared<AgentWatch>(session, std::move(agent), std::move(toolUseID), transcripts);
    watches[client->id()] = watch;
    // The loop gets a weak pointer and the key instead of the watch, so it keeps neither the owner
    // nor a replaced watch alive between polls.
    spawn(executor, run(executor, weak_from_this(), watch->key, client, watch->polling));
}

void AgentWatches::stop(const UUID& client) {
    const auto found = watches.find(client);
    if (found == watches.end())
        return;
    // Erasing alone would not end the loop, which runs on its own token and not on the map.
    found->second->polling.cancel();
    watches.erase(found);
}

void AgentWatches::stopSession(const UUID& session) {
    for (auto each = watches.begin(); each != watches.end();) {
        if (each->second->session != session) {
            ++each;
            continue;
        }
        each->second->polling.cancel();
        // erase already gives the next entry, so only the branch that keeps a watch advances the
        // iterator.
        each = watches.erase(each);
    }
}

void AgentWatches::stopAll() {
    for (const auto& [client, watch] : watches)
        watch->polling.cancel();
    watches.clear();
}

Task<void> AgentWatches::run(Executor& executor, std::weak_ptr<AgentWatches> owner, UUID key,
                             std::shared_ptr<ConnectedDevice> client, CancelToken cancel) {
    while (!cancel.isCancelled()) {
        co_await poll(owner, key, client);
        // Checked before the sleep, so the loop does not wait out another interval for an owner
        // that is gone.
        if (owner.expired())
            break;
        co_await sleep(executor, pollInterval, cancel);
    }
}

Task<void> AgentWatches::poll(std::weak_ptr<AgentWatches> owner, UUID key,
                              std::shared_ptr<ConnectedDevice> client) {
    std::shared_ptr<AgentWatch> watch;
    std::optional<std::string> path;
    // The strong reference lives only in this block and is not held across the read below.
    if (const auto watches = owner.lock()) {
        watch = watches->current(client->id(), key);
        path = watch ? watches->transcriptOf(*watch) : std::nullopt;
    }
    if (!path)
        co_return;

    // The feed reads on its own turn: from here on the device may have moved on, and the session and
    // the watches gone.
    std::optional<ChatLog> log = co_await readChat(watch, *path);
    const auto watches = owner.lock();
    // Without this second check, a chat read for a replaced watch could reach a device that has
    // moved on. An empty log means the transcript has not changed.
    if (!watches || !log || watches->current(client->id(), key) != watch)
        co_return;

    // The update runs even before a first send, whose delta is then discarded: it fills the
    // segments that the whole list is taken from.
    std::optional<ChatDelta> delta =
        watch->chat.update(log->items(), watches->sessionOf(watch->session).folder);
    if (!watch->sent) {
        // A device that holds nothing yet gets the whole list, even an empty one.
        delta = ChatDelta::whole(watch->chat.segments());
        watch->sent = true;
    }
    // `agentID` is set here, since transcriptOf gives no path without it.
    if (delta)
        client->send({ServerMessage::AgentChat{watch->session, *watch->agentID, std::move(*delta)}});
}

std::shared_ptr<AgentWatch> AgentWatches::current(const UUID& client, const UUID& key) const {
    const auto found = watches.find(client);
    // The key tells a device's present watch from an earlier one under the same id.
    return found != watches.end() && found->second->key == key ? found->second : nullptr;
}

std::optional<std::string> AgentWatches::transcriptOf(AgentWatch& watch) const {
    const std::shared_ptr<SessionHost> host = sessionOf(watch.session).host;
    if (!host)
        return std::nullopt;
    const AgentTree& tree = host->core.agents;
    const std::optional<std::string> mainTranscript = host->core.transcriptPath;

    // The id found is kept in the watch, so the search runs once. While it fails, each poll tries
    // again, since the sub-agent may not be known yet.
    if (!watch.agentID && watch.toolUseID) {
        if (const AgentNode* agent = tree.agent(*watch.toolUseID))
            watch.agentID = agent->id;
        else if (mainTranscript)
            watch.agentID = SubagentLookup::agentID(*watch.toolUseID, *mainTranscript);
    }
    if (!watch.agentID)
        return std::nullopt;
    const auto known = std::ranges::find(tree.agents, *watch.agentID, &AgentNode::id);
    std::optional<std::string> path = known != tree.agents.end() ? known->transcriptPath : std::nullopt;
    // The path the tree has recorded comes first; only without one is it derived from the main
    // transcript's path.
    if (!path && mainTranscript)
        path = SubagentPaths::transcript(*watch.agentID, *mainTranscript);
    return path;
}

} // namespace vantle
