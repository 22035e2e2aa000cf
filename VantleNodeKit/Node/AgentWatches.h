#pragma once

#include "Platform/CancelToken.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Node/AgentWatch.h"
#include "VantleNodeKit/Node/Hosting/ConnectedDevice.h"
#include "VantleNodeKit/Node/Hosting/SessionHost.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vantle {

// Devices following the chat of one sub-agent of a session each: the sub-agent's transcript is read for
// that device alone, every half second, and what changed goes to it as "agentChat". Lives on the node's
// executor and reads the node's sessions through `sessionOf`.
class AgentWatches : public std::enable_shared_from_this<AgentWatches> {
public:
    // What a watch reads of its session: the session's host (none while it has none) and the folder
    // of its workspace (none once it has none).
    struct Session {
        std::shared_ptr<SessionHost> host;
        std::optional<std::string> folder;
    };
    using SessionLookup = std::function<Session(const UUID& session)>;

    static std::shared_ptr<AgentWatches> create(Executor& executor, Executor& transcripts,
                                                SessionLookup sessionOf);

    AgentWatches(const AgentWatches&) = delete;
    AgentWatches& operator=(const AgentWatches&) = delete;

    // The device follows the sub-agent found by its id or by the tool call that started it; with
    // neither, or for a session without a host, it stops following. Each device follows one at most.
    void follow(const std::shared_ptr<ConnectedDevice>& client, const UUID& session,
                std::optional<std::string> agent, std::optional<std::string> toolUseID);
    // The device's watch, if it has one.
    void stop(const UUID& client);
    // Every device's watch of a sub-agent of the session.
    void stopSession(const UUID& session);
    // At the node's stop.
    void stopAll();

    static constexpr std::chrono::milliseconds pollInterval{500};

private:
    AgentWatches(Executor& executor, Executor& transcripts, SessionLookup sessionOf);

    static Task<void> run(Executor& executor, std::weak_ptr<AgentWatches> owner, UUID key,
                          std::shared_ptr<ConnectedDevice> client, CancelToken cancel);
    static Task<void> poll(std::weak_ptr<AgentWatches> owner, UUID key,
                           std::shared_ptr<ConnectedDevice> client);
    // The device's watch while it is the one `key` names; none once it was replaced or stopped.
    std::shared_ptr<AgentWatch> current(const UUID& client, const UUID& key) const;
    // The transcript of the watched sub-agent, finding the sub-agent of its tool call when it can; none
    // while either is unknown or the session has no host.
    std::optional<std::string> transcriptOf(AgentWatch& watch) const;

    Executor& executor;
    // Where the sub-agents' transcripts are read.
    Executor& transcripts;
    const SessionLookup sessionOf;
    // By the device's id.
    std::map<UUID, std::shared_ptr<AgentWatch>> watches;
};

} // namespace vantle
