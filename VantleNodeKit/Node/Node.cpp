#include "VantleNodeKit/Node/Node.h"

#include "Core/FolderTrustPrompt.h"
#include "Platform/CallOn.h"
#include "Platform/NodeLog.h"
#include "Platform/OffThread.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "Platform/Try.h"
#include "VantleNodeKit/Net/MeshName.h"
#include "VantleNodeKit/Net/NetHelper.h"

#include <functional>
#include <set>
#include <type_traits>

namespace vantle {

namespace {

constexpr std::size_t fileReadLimit = 64 * 1024 * 1024;
constexpr std::chrono::seconds tickInterval{1};
// A session whose program has not reported its status line yet is made to redraw now and then in
// its first minute: claude sometimes starts with a blank screen until the terminal changes size.
constexpr std::chrono::seconds nudgeAfter{2};
constexpr std::chrono::seconds nudgeUntil{60};
constexpr std::chrono::seconds nudgeSpacing{3};
// How long stop waits for session processes to end, and how often it looks.
constexpr std::chrono::seconds exitWait{3};
constexpr std::chrono::milliseconds exitPoll{50};

NetSupervisor::Configuration netConfiguration(const NodePaths& paths,
                                              const Node::Configuration& configuration,
                                              const NodeIdentity& identity) {
    auto locate = [path = configuration.netHelperPath, environment = configuration.environment] {
        return NetHelper::locate(path, environment);
    };
    // Read afresh at every question, so that a change of the setting holds from the next helper start.
    auto allowsIncoming = [file = paths.dataDirectory / "ports.json"] {
        return PortService::Settings::read(file).allowIncoming;
    };
    return {.dataDirectory = paths.dataDirectory,
            .hostname = MeshName::hostname(identity.name, identity.id),
            .environment = configuration.environment,
            .locateHelper = std::move(locate),
            .allowsIncomingPorts = std::move(allowsIncoming),
            .nodeAddress = configuration.localAddress};
}

Executor& orOwn(Executor* given, Executor& own) {
    return given ? *given : own;
}

// A part's report to the node, carried out only while the node lives: a step of a part that began before
// the node went may still report.
template <class Member>
auto whileAlive(std::weak_ptr<Node> node, Member member) {
    return [node = std::move(node), member]<class... Arguments>(Arguments&&... arguments) {
        using Result = std::invoke_result_t<Member, Node&, Arguments...>;
        const auto alive = node.lock();
        if constexpr (std::is_void_v<Result>) {
            if (alive)
                std::invoke(member, *alive, std::forward<Arguments>(arguments)...);
        } else {
            return alive ? std::invoke(member, *alive, std::forward<Arguments>(arguments)...) : Result{};
        }
    };
}

} // namespace

std::expected<std::shared_ptr<Node>, SystemError> Node::create(Executor& executor, NodePaths paths,
                                                               Configuration configuration,
                                                               std::function<Clock::time_point()> now) {
    auto identity = VANTLE_TRY(paths.loadIdentity());
    // Loaded before any device can reach the node, so that no change is ever made to a list that was
    // not read yet.
    auto list = paths.loadWorkspaces();
    if (!list)
        NodeLog::error("workspaces.json을 읽지 못했어요: " + list.error().systemWords());
    auto node = std::shared_ptr<Node>(new Node(executor, std::move(paths), std::move(configuration),
                                               std::move(identity), list.value_or(WorkspaceList::empty()),
                                               std::move(now)));
    node->listLoaded = list.has_value();
    node->makeParts();
    return node;
}

Node::Node(Executor& executor, NodePaths paths, Configuration configuration, NodeIdentity identity,
           WorkspaceList list, std::function<Clock::time_point()> now)
    : executor(executor), paths(std::move(paths)), configuration(std::move(configuration)),
      hookToken(Pairing::randomToken()), pairing(this->paths.pairingFile()),
      files(this->configuration.fileRoots, fileReadLimit),
      net(NetSupervisor::create(orOwn(this->configuration.networkExecutor, executor),
                                orOwn(this->configuration.networkQueue, executor),
                                netConfiguration(this->paths, this->configuration, identity))),
      ports(PortService::create(this->paths.dataDirectory / "ports.json", net->hub(), net->mark().secret(),
                                orOwn(this->configuration.portsQueue, executor))),
      identityStore(std::move(identity)),
      transcripts(orOwn(this->configuration.transcriptExecutor, executor)), now(std::move(now)),
      list(std::move(list)), settings(NodeSettings::load(this->paths.nodeSettingsFile())) {}

void Node::makeParts() {
    const std::weak_ptr<Node> self = weak_from_this();
    setupCheck = SetupCheck::create(executor, {.runner = configuration.commandRunner,
                                               .environment = configuration.environment,
                                               .configuredPath = configuration.claudePath,
                                               .settingsPath = whileAlive(self, &Node::settingsClaudePath),
                                               .checked = whileAlive(self, &Node::setupChecked)});
    controlCheck = ControlCheck::create(executor, configuration.netHelperPath, configuration.environment,
                                        whileAlive(self, &Node::publishControl));
    shells = Shells::create(executor, configuration.environment, configuration.terminalSize,
                            {.changed = whileAlive(self, &Node::publishState),
                             .setupEnded = whileAlive(self, &Node::setupTerminalEnded)});
    agentWatches = AgentWatches::create(executor, transcripts, whileAlive(self, &Node::agentSession));
    usageProbe = UsageProbe::create(executor, {.runner = configuration.commandRunner,
                                               .environment = configuration.environment,
                                               .now = now,
                                               .changed = whileAlive(self, &Node::publishState)});
}

Task<void> Node::start(std::uint16_t boundPort) {
    port = boundPort;
    co_await awaitNet(net->start(port));
    spawn(executor, restorePorts(executor, ports));
    // A copy: starting a workspace must not walk a list that changes under it.
    const std::vector<Workspace> workspaces = list.workspaces;
    for (const Workspace& workspace : workspaces)
        startWorkspace(workspace);
    co_await checkSetup();
    // A ticker left from an earlier start keeps its own token and is not cancelled here.
    ticker.emplace();
    spawn(executor, runTicker(executor, weak_from_this(), *ticker));
}

// Reopening saved tunnels probes and binds local ports; the node goes on starting meanwhile.
Task<void> Node::restorePorts(Executor& executor, std::shared_ptr<PortService> ports) {
    auto restore = [ports] { ports->restore(); };
    co_await offThread(executor, restore);
}

// The node's executor counts the supervisor's answer as work still to come, so that it waits for it
// rather than going idle.
Task<void> Node::awaitNet(Task<void> operation) {
    auto answer = executor.beginOutsideWork();
    co_await callOn(net->executor, std::move(operation));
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
    co_await awaitNet(net->stop());
    // Ending a tunnel joins its threads.
    auto stopPorts = [service = ports] { service->stop(); };
    co_await offThread(executor, stopPorts);
    controlCheck->stop();
    for (auto& [id, host] : sessions) {
        answerHeldHooks(*host);
        host->terminate();
    }
    shells->terminateAll();
    agentWatches->stopAll();
    // Without a close frame: the devices see the node go as they would see it vanish.
    for (const auto& [id, client] : clients)
        client->close("노드를 멈춰요");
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
