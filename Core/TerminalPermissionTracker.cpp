#include "Core/TerminalPermissionTracker.h"

#include <algorithm>

namespace vantle {

namespace {

SessionSignal hookSignal(const HookEvent& event) {
    return {SessionSignal::Hook{event}};
}

const SessionSignal resolvedSignal{SessionSignal::PermissionResolved{}};

bool listed(const std::vector<std::string>& ids, const std::optional<std::string>& agentID) {
    return agentID && std::ranges::find(ids, *agentID) != ids.end();
}

// The notices claude sends when one of its own dialogs in the terminal waits for the user.
bool asksInTerminal(const HookEvent::Notification& notice) {
    return notice.type == "permission_prompt" || notice.type == "agent_needs_input";
}

// Whether an agent with these running tools may be the one whose dialog waits: a call that
// started a sub-agent waits for that sub-agent, not for the user.
bool awaitsATool(const std::vector<ToolCall>& running) {
    return std::ranges::any_of(running, [](const ToolCall& call) { return !call.startsSubagent(); });
}

// The agent whose dialog a notice shows (absent = the main agent). The notices claude sends name
// no agent; the dialog then belongs to the agent whose tool waits to run, since claude asks
// between a tool's PreToolUse and its run. When several agents' tools wait, or none does, the
// notice cannot tell, and it counts as the main agent's, whose turn always ends in a stop.
std::optional<std::string> dialogOwner(const HookEnvelope& envelope, const AgentTree& agents) {
    if (envelope.agentID)
        return envelope.agentID;
    std::vector<std::optional<std::string>> waiting;
    if (awaitsATool(agents.mainTools))
        waiting.emplace_back(std::nullopt);
    for (const AgentNode& node : agents.agents)
        if (awaitsATool(node.runningTools))
            waiting.emplace_back(node.id);
    return waiting.size() == 1 ? waiting.front() : std::nullopt;
}

} // namespace

TerminalPermissionTracker::Result TerminalPermissionTracker::signals(const HookEnvelope& envelope,
                                                                     const AgentTree& agents) const {
    TerminalPermissionTracker next = *this;
    const HookEvent& event = envelope.event;
    if (event.is<HookEvent::PermissionRequest>()) {
        next.pendingAgents.push_back(envelope.agentID);
        return {std::move(next), {hookSignal(event)}};
    }
    if (event.toolCall()) {
        // A tool event of an agent that had asked means claude got its answer and went on.
        if (next.resolve(envelope.agentID))
            return {std::move(next), {resolvedSignal, hookSignal(event)}};
        return {std::move(next), {hookSignal(event)}};
    }
    if (auto stop = event.as<HookEvent::Stop>()) {
        auto signals = next.stopped(*stop);
        return {std::move(next), std::move(signals)};
    }
    if (auto stop = event.as<HookEvent::SubagentStop>()) {
        auto signals = next.subagentStopped(*stop);
        return {std::move(next), std::move(signals)};
    }
    if (event.is<HookEvent::StopFailure>())
        next.pendingAgents.clear();
    // In auto mode claude asks in its terminal without any permission request; the notice is the
    // only sign that it waits. With no request open it counts as one of the agent whose dialog
    // it shows, which that agent's tool event or its stop resolves like any other.
    if (auto notice = event.as<HookEvent::Notification>();
        notice && asksInTerminal(*notice) && next.pendingAgents.empty()) {
        next.pendingAgents.push_back(dialogOwner(envelope, agents));
        return {std::move(next), {hookSignal(event), hookSignal({HookEvent::PermissionRequest{}})}};
    }
    return {std::move(next), {hookSignal(event)}};
}

// The end of the main turn ends every request of its turn. A sub-agent that claude lists as
// still running in the background may go on waiting for its answer after that, so its
// requests stay open and are counted again after the stop has cleared the count.
std::vector<SessionSignal> TerminalPermissionTracker::stopped(const HookEvent::Stop& stop) {
    std::erase_if(pendingAgents, [&](const std::optional<std::string>& agentID) {
        return !listed(stop.backgroundTaskIDs, agentID);
    });
    std::vector<SessionSignal> signals{hookSignal({stop})};
    signals.insert(signals.end(), pendingAgents.size(), hookSignal({HookEvent::PermissionRequest{}}));
    return signals;
}

// A sub-agent that stopped waits for nothing: whatever it asked was refused or went unanswered.
std::vector<SessionSignal> TerminalPermissionTracker::subagentStopped(const HookEvent::SubagentStop& stop) {
    const auto ended = std::erase(pendingAgents, std::optional<std::string>(stop.agentID));
    std::vector<SessionSignal> signals(ended, resolvedSignal);
    signals.push_back(hookSignal({stop}));
    return signals;
}

TerminalPermissionTracker::Result
TerminalPermissionTracker::answered(const std::optional<std::string>& agentID) const {
    TerminalPermissionTracker next = *this;
    if (next.resolve(agentID))
        return {std::move(next), {resolvedSignal}};
    return {std::move(next), {}};
}

bool TerminalPermissionTracker::resolve(const std::optional<std::string>& agentID) {
    auto found = std::ranges::find(pendingAgents, agentID);
    if (found == pendingAgents.end())
        return false;
    pendingAgents.erase(found);
    return true;
}

} // namespace vantle
