/*
 * Keeps the list of machines current while this one is in the network. A loop asks the helper's
 * local window for its peers, rebuilds the list from the answer, and then asks the peers that are
 * online for their own names. Those names are cached in memory and in a file, and a changed one
 * updates the list between two polls. The requests run off the executor's thread with copied
 * values, and their results are used only after the supervisor has been locked again.
 */
#include "Platform/AtomicFile.h"
#include "Platform/FileContents.h"
#include "Platform/OffThread.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Net/NetSupervisor.h"
#include "VantleNodeKit/Net/PeerInfo.h"
#include "VantleNodeKit/Net/WindowStatus.h"

namespace vantle {

namespace {

// Phones and tablets run no node to ask.
bool runsANode(const WindowStatus::Peer& peer) {
    // Compared in lower case; a peer that gives no system is taken to run a node.
    const std::string os = Unicode::lowercased(peer.os.value_or(""));
    return os != "ios" && os != "android";
}

} // namespace

void NetSupervisor::startPolling() {
    // The old loop stops at its next look at the token, so a helper that becomes ready again does
    // not leave two loops running. The new loop needs a token of its own, as the old one stays
    // cancelled.
    if (poller)
        poller->cancel();
    poller.emplace();
    spawn(executor, pollEvery(&executor, weak_from_this(), *poller));
}

Task<void> NetSupervisor::pollEvery(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                    CancelToken token) {
    while (!token.isCancelled()) {
        // Polls before the first sleep, so the list fills as soon as the helper is ready.
        co_await poll(executor, supervisor);
        if (supervisor.expired())
            break;
        co_await sleep(*executor, pollInterval, token);
    }
}

Task<void> NetSupervisor::poll(Executor* executor, std::weak_ptr<NetSupervisor> supervisor) {
    std::optional<NetHub::Window> window;
    std::string secret;
    // The lock ends with this block, so a slow answer from the window does not keep the supervisor
    // alive.
    if (const auto owner = supervisor.lock()) {
        window = owner->netHub.window();
        secret = owner->meshMark.secret();
    }
    if (!window)
        co_return;
    auto fetch = [window = *window, secret = std::move(secret)] {
        return WindowStatus::fetch(window, secret);
    };
    const auto status = co_await offThread(*executor, fetch);
    // The window answers on a thread of its own: from here on the supervisor may be gone.
    const auto owner = supervisor.lock();
    if (owner && status)
        owner->listMachines(*status, *window);
}

void NetSupervisor::listMachines(const WindowStatus& status, const NetHub::Window& window) {
    // A late answer from a helper that has ended since is dropped.
    if (!join || !join->ready)
        return;
    const auto& names = cachedPeerNames();
    // Rebuilt from the answer and not merged, so a peer that the window no longer lists
    // disappears.
    machines.clear();
    std::vector<std::string> askable;
    for (const WindowStatus::Peer& peer : status.peers) {
        const auto cached = names.find(peer.id);
        machines.push_back(WireNet::Machine{
            .id = peer.id,
            .name = cached != names.end() ? cached->second : peer.hostname,
            .hostname = peer.hostname,
            .os = peer.os.value_or(""),
            .online = peer.online,
            .direct = peer.direct.value_or(false),
            .relay = peer.relay && !peer.relay->empty() ? peer.relay : std::nullopt,
        });
        if (peer.online && runsANode(peer))
            askable.push_back(peer.id);
    }
    if (!status.hostname.empty())
        name = status.hostname;
    // Published before any names are asked for, so the list shows at once with cached names or
    // host names; learnPeerNames publishes again if a name changes.
    publish();
    refreshPeerNames(std::move(askable), window);
}

void NetSupervisor::refreshPeerNames(std::vector<std::string> ids, NetHub::Window window) {
    const Executor::TimePoint now = executor.now();
    // Drops the peers asked too recently. With an interval of 60 s, one asked 59 s ago is dropped,
    // while one asked 60 s ago or not at all is kept.
    std::erase_if(ids, [&](const std::string& id) {
        const auto asked = peerNamesCheckedAt.find(id);
        return asked != peerNamesCheckedAt.end() && now - asked->second < peerNameInterval;
    });
    if (ids.empty())
        return;
    // Noted before asking, so a peer that does not answer is asked again only after the interval.
    for (const std::string& id : ids)
        peerNamesCheckedAt[id] = now;
    spawn(executor,
          askPeerNames(&executor, weak_from_this(), std::move(ids), std::move(window), meshMark.secret()));
}

Task<void> NetSupervisor::askPeerNames(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                       std::vector<std::string> ids, NetHub::Window window,
                                       std::string secret) {
    std::map<std::string, std::string> names;
    for (const std::string& id : ids) {
        // The references are valid because this coroutine waits for each request to end before it
        // goes on. The peers are asked one after another, and the names are handed over together
        // at the end.
        auto ask = [&id, &window, &secret] { return PeerInfo::name(id, window, secret); };
        const std::optional<std::string> name = co_await offThread(*executor, ask);
        if (name)
            names[id] = *name;
    }
    if (auto owner = supervisor.lock())
        owner->learnPeerNames(names);
}

void NetSupervisor::learnPeerNames(const std::map<std::string, std::string>& names) {
    auto& cached = cachedPeerNames();
    bool changed = false;
    for (const auto& [id, learnt] : names) {
        // Creates an empty entry for a peer not yet known, so its first name differs from it and
        // counts as a change.
        std::string& name = cached[id];
        changed = changed || name != learnt;
        name = learnt;
    }
    if (!changed)
        return;
    // A name that cannot be written is still shown; the next run asks again.
    (void)AtomicFile::replace(peersFile(), WireCoding::write(cached));
    // Brings the machines already listed up to date at once instead of at the next poll.
    for (WireNet::Machine& machine : machines) {
        if (const auto known = cached.find(machine.id); known != cached.end())
            machine.name = known->second;
    }
    publish();
}

std::map<std::string, std::string>& NetSupervisor::cachedPeerNames() {
    if (!peerNames) {
        // Filled before the file is read, so a missing or unreadable file leaves an empty cache
        // and is not read again on later calls.
        peerNames.emplace();
        if (auto bytes = FileContents::read(peersFile())) {
            if (auto names = WireCoding::read<std::map<std::string, std::string>>(*bytes))
                peerNames = std::move(*names);
        }
    }
    return *peerNames;
}

} // namespace vantle
