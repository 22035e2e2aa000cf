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
