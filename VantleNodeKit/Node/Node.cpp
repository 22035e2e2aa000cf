#include "VantleNodeKit/Node/Node.h"

#include "Core/FolderTrustPrompt.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "VantleNodeKit/Node/NodeLog.h"

#include <set>

namespace vantle {

std::expected<std::shared_ptr<Node>, std::error_code> Node::create(Executor& executor, NodePaths paths,
                                                                   Configuration configuration,
                                                                   std::function<Clock::time_point()> now) {
    auto identity = paths.loadIdentity();
    if (!identity)
        return std::unexpected(identity.error());
    // Loaded before any device can reach the node, so that no change is ever made to a list that was
    // not read yet.
    auto list = paths.loadWorkspaces();
    if (!list)
        NodeLog::error("workspaces.json을 읽지 못했어요: " + list.error().message());
    auto node = std::shared_ptr<Node>(new Node(executor, std::move(paths), std::move(configuration),
                                               std::move(*identity), list.value_or(WorkspaceList::empty()),
                                               std::move(now)));
    node->listLoaded = list.has_value();
    return node;
}

Node::Node(Executor& executor, NodePaths paths, Configuration configuration, NodeIdentity identity,
           WorkspaceList list, std::function<Clock::time_point()> now)
    : executor(executor), paths(std::move(paths)), configuration(std::move(configuration)),
      hookToken(Pairing::randomToken()), pairing(this->paths.pairingFile()),
      files(this->configuration.fileRoots, fileReadLimit), identityStore(std::move(identity)),
      now(std::move(now)), list(std::move(list)),
      settings(NodeSettings::load(this->paths.nodeSettingsFile())) {}

Task<void> Node::start(std::uint16_t boundPort) {
    port = boundPort;
    // A copy: starting a workspace must not walk a list that changes under it.
    const std::vector<Workspace> workspaces = list.workspaces;
    for (const Workspace& workspace : workspaces)
        startWorkspace(workspace);
    co_await checkSetup();
    // A ticker left from an earlier start keeps its own token and is not cancelled here.
    ticker.emplace();
    spawn(executor, runTicker(executor, weak_from_this(), *ticker));
}

Task<void> Node::runTicker(Executor& executor, std::weak_ptr<Node> node, CancelToken cancel) {
    while (!cancel.isCancelled()) {
        co_await sleep(executor, tickInterval, cancel);
        if (cancel.isCancelled())
            break;
        if (const auto alive = node.lock())
            alive->tick();
    }
}

void Node::tick() {
    const Clock::time_point current = now();
    for (auto& [id, host] : sessions) {
        if (needsNudge(*host, current))
            host->nudge(current, executor);
    }
    // What the detail shows of the screen (permission mode, start-up hint) changes without any event;
    // one build per session in view, however many devices look at it.
    std::set<UUID> inView;
    for (const auto& [id, client] : clients) {
        if (const auto session = client->focus())
            inView.insert(*session);
    }
    for (const UUID& session : inView)
        publishDetail(session);
}

bool Node::needsNudge(const SessionHost& host, Clock::time_point current) const {
    const SessionCore& core = host.core;
    if (!host.pty || core.status || core.launchError || !core.launchedAt)
        return false;
    const auto age = current - *core.launchedAt;
    if (age < nudgeAfter || age > nudgeUntil)
        return false;
    if (host.lastNudge && current - *host.lastNudge < nudgeSpacing)
        return false;
    // Resizing under the trust dialog would redraw it away from the keys the node sends to answer it.
    const std::vector<std::string> screen = host.pty->screenLines();
    return !FolderTrustPrompt::detect(screen);
}

Task<void> Node::stop() {
    if (ticker)
        ticker->cancel();
    for (auto& [id, host] : sessions) {
        answerHeldHooks(*host);
        host->terminate();
    }
    for (const auto& shell : shells)
        shell->pty->terminate(shellGrace);
    if (setupHost)
        setupHost->pty->terminate(shellGrace);
    for (const auto& [client, watch] : agentWatches)
        watch->polling.cancel();
    // Without a close frame: the devices see the node go as they would see it vanish.
    for (const auto& [id, client] : clients)
        client->sink().close();
    const Executor::TimePoint deadline = executor.now() + exitWait;
    while (anySessionRunning() && executor.now() < deadline)
        co_await sleep(executor, exitPoll);
    paths.removeSettingsDirectory();
}

// claude waits for the answer to a held permission request; an empty reply lets it go on by itself.
void Node::answerHeldHooks(SessionHost& host) {
    for (auto& [requestID, connection] : host.held)
        connection->respond(HTTPServerResponse{});
}

bool Node::anySessionRunning() const {
    for (const auto& [id, host] : sessions) {
        if (host->pty && host->pty->pid())
            return true;
    }
    return false;
}

} // namespace vantle
