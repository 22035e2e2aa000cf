#pragma once

#include "Core/AgentTree.h"
#include "Core/HookEnvelope.h"
#include "Core/SessionSignal.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantle {

// Infers from the hook stream when claude got the answer to a permission request, whether
// from a device or in its own terminal, and when it asks in its terminal without posting a
// request at all, so that the count of waiting requests stays right.
struct TerminalPermissionTracker {
    using Result = std::pair<TerminalPermissionTracker, std::vector<SessionSignal>>;

    // One entry per request not yet seen to end, by the agent that asked (absent = the main
    // agent), in arrival order.
    std::vector<std::optional<std::string>> pendingAgents;

    static TerminalPermissionTracker empty() { return {}; }

    // The tracker after this hook, and the signals the session state takes for it, in order.
    // `agents` is the session's sub-agent tree with this hook already folded in.
    Result signals(const HookEnvelope& envelope, const AgentTree& agents) const;
    // A device answered a request of this agent.
    Result answered(const std::optional<std::string>& agentID) const;

    bool operator==(const TerminalPermissionTracker&) const = default;

private:
    // Removes the oldest entry of the agent; false when it has none.
    bool resolve(const std::optional<std::string>& agentID);
    std::vector<SessionSignal> stopped(const HookEvent::Stop& stop);
    std::vector<SessionSignal> subagentStopped(const HookEvent::SubagentStop& stop);
};

} // namespace vantle
