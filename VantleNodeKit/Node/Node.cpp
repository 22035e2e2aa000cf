#include "VantleNodeKit/Node/Node.h"

#include "Core/FolderTrustPrompt.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"

namespace vantle {

std::expected<std::shared_ptr<Node>, std::error_code> Node::create(Executor& executor, NodePaths paths,
                                                                   Configuration configuration,
                                                                   std::function<Clock::time_point()> now) {
    auto identity = paths.loadIdentity();
    if (!identity)
        return std::unexpected(identity.error());
    return std::shared_ptr<Node>(
        new Node(executor, std::move(paths), std::move(configuration), std::move(*identity), std::move(now)));
}

Node::Node(Executor& executor, NodePaths paths, Configuration configuration, NodeIdentity identity,
           std::function<Clock::time_point()> now)
    : executor(executor), paths(std::move(paths)), configuration(std::move(configuration)),
      hookToken(Pairing::randomToken()), pairing(this->paths.pairingFile()),
      files(this->configuration.fileRoots, fileReadLimit), identityStore(std::move(identity)),
      now(std::move(now)) {}

Task<void> Node::start(std::uint16_t boundPort) {
    port = boundPort;
    // A ticker left from an earlier start keeps its own token and is not cancelled here.
    ticker.emplace();
    spawn(executor, runTicker(executor, weak_from_this(), *ticker));
    co_return;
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
