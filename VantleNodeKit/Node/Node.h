#pragma once

#include "Core/SessionDefaults.h"
#include "Platform/CancelToken.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"
#include "Platform/TerminalSize.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Node/FileService.h"
#include "VantleNodeKit/Node/Hosting/SessionHost.h"
#include "VantleNodeKit/Node/IdentityStore.h"
#include "VantleNodeKit/Node/NodePaths.h"
#include "VantleNodeKit/Node/Pairing.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vantle {

// The running node: an actor on its own executor that owns the claude sessions and the per-second
// upkeep, with the long-lived services that the HTTP threads use directly (identity, pairing, files,
// the hook token). Construction starts nothing; the HTTP front starts the node once its listener is up
// and stops it after the listener has stopped.
class Node : public std::enable_shared_from_this<Node> {
public:
    using Clock = std::chrono::system_clock;

    struct Configuration {
        // A claude executable that wins over every other way of finding it.
        std::optional<std::string> claudePath;
        // The node's own environment, handed to children and lookups.
        std::map<std::string, std::string> environment;
        SessionDefaults sessionDefaults;
        // The size of every new terminal.
        TerminalSize terminalSize{120, 40};
        // The folders devices may list and read.
        std::vector<std::string> fileRoots;
    };

    static constexpr std::size_t fileReadLimit = 64 * 1024 * 1024;
    static constexpr std::chrono::seconds tickInterval{1};
    // A session whose program has not reported its status line yet is made to redraw now and then in
    // its first minute: claude sometimes starts with a blank screen until the terminal changes size.
    static constexpr std::chrono::seconds nudgeAfter{2};
    static constexpr std::chrono::seconds nudgeUntil{60};
    static constexpr std::chrono::seconds nudgeSpacing{3};
    // How long stop waits for session processes to end, and how often it looks.
    static constexpr std::chrono::seconds exitWait{3};
    static constexpr std::chrono::milliseconds exitPoll{50};

    // Reads the identity (creating node.json when there is none) and the paired devices. Fails only
    // when node.json exists but cannot be read: a fresh identity would cut the node off from every
    // device paired with it. `now` is the wall clock of session launch times.
    static std::expected<std::shared_ptr<Node>, std::error_code>
    create(Executor& executor, NodePaths paths, Configuration configuration,
           std::function<Clock::time_point()> now = Clock::now);

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Readable from any thread.
    Executor& executor;
    const NodePaths paths;
    const Configuration configuration;
    // This run's secret for hook and status-line posts; never stored.
    const std::string hookToken;
    Pairing pairing;
    const FileService files;
    // A copy taken under the identity store's lock.
    NodeIdentity identity() const { return identityStore.value(); }

    // On the executor, once, with the port the HTTP front listens on.
    Task<void> start(std::uint16_t port);
    // On the executor, once: ends the upkeep, answers held hook requests, ends the sessions' processes
    // (waiting a little for them) and removes this run's hook settings. Always returns.
    Task<void> stop();
    // The per-second upkeep; run by the ticker on the executor.
    void tick();

private:
    friend struct NodeTestAccess;

    Node(Executor& executor, NodePaths paths, Configuration configuration, NodeIdentity identity,
         std::function<Clock::time_point()> now);

    static Task<void> runTicker(Executor& executor, std::weak_ptr<Node> node, CancelToken cancel);
    bool needsNudge(const SessionHost& host, Clock::time_point now) const;
    void answerHeldHooks(SessionHost& host);
    bool anySessionRunning() const;

    IdentityStore identityStore;
    const std::function<Clock::time_point()> now;

    // The actor's state: touched only on `executor`.
    std::uint16_t port = 0;
    std::map<UUID, std::shared_ptr<SessionHost>> sessions;
    std::optional<CancelToken> ticker;
};

} // namespace vantle
