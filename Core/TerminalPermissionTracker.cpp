#include "Core/TerminalPermissionTracker.h"

#include <algorithm>

namespace vantle {

namespace {

SessionSignal hookSignal(const HookEvent& event) {
    return {SessionSignal::Hook{event}};
}

bool listed(const std::vector<std::string>& ids, const std::optional<std::string>& agentID) {
    return agentID && std::ranges::find(ids, *agentID) != ids.end();
}

// The notices claude sends when one of its own dialogs in the terminal waits for the user.
bool asksInTerminal(const HookEvent::Notification& notice) {
    return notice.type == "permission_prompt" || notice.type == "agent_needs_input";
}

} // namespace

TerminalPermissionTracker::Result TerminalPermissionTracker::signals(const HookEnvelope& envelope) const {
    TerminalPermissionTracker next = *this;
    const HookEvent& event = envelope.event;
    if (event.is<HookEvent::PermissionRequest>()) {
        next.pendingAgents.push_back(envelope.agentID);
        return {std::move(next), {hookSignal(event)}};
    }
    if (event.toolCall()) {
        // A tool event of an agent that had asked means claude got its answer and went on.
        if (next.resolve(envelope.agentID))
            return {std::move(next), {SessionSignal{SessionSignal::PermissionResolved{}}, hookSignal(event)}};
        return {std::move(next), {hookSignal(event)}};
    }
    if (auto stop = event.as<HookEvent::Stop>()) {
        auto signals = next.stopped(*stop);
        return {std::move(next), std::move(signals)};
    }
    if (event.is<HookEvent::StopFailure>())
        next.pendingAgents.clear();
    // In auto mode claude asks in its terminal without any permission request; the notice is the
    // only sign that it waits. With no request open it counts as one of the main agent (notices
    // name no agent), which a tool event or the end of the turn resolves like any other.
    if (auto notice = event.as<HookEvent::Notification>();
        notice && asksInTerminal(*notice) && next.pendingAgents.empty()) {
        next.pendingAgents.push_back(std::nullopt);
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

TerminalPermissionTracker::Result
TerminalPermissionTracker::answered(const std::optional<std::string>& agentID) const {
    TerminalPermissionTracker next = *this;
    if (next.resolve(agentID))
        return {std::move(next), {SessionSignal{SessionSignal::PermissionResolved{}}}};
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
