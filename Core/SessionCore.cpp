/*
 * Folds hooks, signals and answers to permission requests into the knowledge about one session. A
 * hook updates the sub-agents first, then the tracker turns the hook and those sub-agents into
 * signals, and the signals step the coarse state in order. Starting a process and interrupting one
 * each reset their own set of fields, so a new field needs a decision in both places.
 */
#include "Core/SessionCore.h"

#include <algorithm>

namespace vantle {

// processStarted clears `status`, so a restarted session is not ready until a new report has been
// applied.
bool SessionCore::isReady(bool hasProcess) const {
    return hasProcess && !launchError && status && !state.phase.is<SessionState::Phase::Exited>();
}

bool SessionCore::isInterruptible(bool hasProcess) const {
    using Phase = SessionState::Phase;
    const bool live = !state.phase.is<Phase::Exited>();
    return hasProcess && live && (state.pendingPermissions > 0 || state.phase.is<Phase::Working>());
}

SessionCore::DisplayChange SessionCore::apply(const HookEnvelope& envelope, Time now) {
    // Must come before tracker.signals below, which is given the updated agents.
    agents = std::move(agents).applying(envelope, now);
    changes = changes.applying(envelope);
    // Sub-agents run in modes of their own; only the main agent's mode is the session's.
    if (!envelope.agentID && envelope.permissionMode) {
        // A mode text that is not recognised leaves the last known mode in place.
        if (auto mode = PermissionMode::fromHookValue(*envelope.permissionMode)) {
            permissionMode = *mode;
        }
    }
    // Taken before the signals are reduced; one hook may yield several, and the caller sees only
    // the two ends.
    SessionDisplay old = state.display();
    auto [nextTracker, signals] = tracker.signals(envelope, agents);
    tracker = std::move(nextTracker);
    reduce(signals);
    // A Stop without a message keeps the earlier one.
    if (const auto* stop = envelope.event.as<HookEvent::Stop>(); stop != nullptr && stop->lastMessage) {
        lastMessage = stop->lastMessage;
    }
    return {std::move(old), state.display()};
}

// Adjusts the agents and the tracker, which SessionState::reduce does not know about; signals
// without a branch here still reach that reduce.
void SessionCore::apply(const SessionSignal& signal, Time now) {
    if (signal.is<SessionSignal::ProcessExited>()) {
        agents = agents.ended(now);
    } else if (signal.is<SessionSignal::Interrupted>()) {
        tracker = TerminalPermissionTracker::empty();
        agents = agents.interrupted(now);
    } else if (signal.is<SessionSignal::ProcessStarted>()) {
        tracker = TerminalPermissionTracker::empty();
        agents = AgentTree::empty();
    }
    state = SessionState::reduce(std::move(state), signal);
}

void SessionCore::follow(std::string path) {
    // The first path set keeps the changes already gathered from hooks, and so does following the
    // same path again.
    if (transcriptPath && *transcriptPath != path) {
        changes = FileChanges::empty();
    }
    transcriptPath = std::move(path);
}

void SessionCore::show(ChatLog log) {
    // Merging reads the log, so it has to happen before the log is moved into `chat`.
    changes = std::move(changes).merging(log);
    chat = std::move(log);
}

void SessionCore::processStarted(Time at) {
    launchedAt = at;
    launchError.reset();
    status.reset();
    permissions.clear();
    inputMayHaveLeftover = false;
    tracker = TerminalPermissionTracker::empty();
    agents = AgentTree::empty();
    state = SessionState::initial();
}

void SessionCore::addPermission(PendingPermission permission) {
    permissions.push_back(std::move(permission));
}

std::optional<PendingPermission> SessionCore::removePermission(const UUID& id) {
    auto found = std::ranges::find(permissions, id, &PendingPermission::id);
    if (found == permissions.end()) {
        return std::nullopt;
    }
    // Moved out first, since the erase below invalidates `found`.
    PendingPermission removed = std::move(*found);
    std::erase_if(permissions, [&](const PendingPermission& permission) { return permission.id == id; });
    return removed;
}

// Only the tracker and the state change here; the entry in `permissions` is taken out by
// removePermission.
void SessionCore::answeredPermission(const std::optional<std::string>& agentID) {
    auto [nextTracker, signals] = tracker.answered(agentID);
    tracker = std::move(nextTracker);
    reduce(signals);
}

bool SessionCore::beginInterrupt(InterruptGate::Instant now, Time at) {
    // The gate judges the display as it is before the reset; a refusal leaves the whole core
    // unchanged.
    std::optional<InterruptGate> gate = interruptGate.interrupting(state.display(), now);
    if (!gate) {
        return false;
    }
    interruptGate = *gate;
    permissions.clear();
    inputMayHaveLeftover = true;
    tracker = TerminalPermissionTracker::empty();
    agents = agents.interrupted(at);
    // Set directly, because an Interrupted signal would leave an exited state as it is.
    state = SessionState::initial();
    return true;
}

bool SessionCore::takeLeftoverFlag() {
    // Reads and clears in one step, so a second call returns false unless the flag was set again
    // in between.
    return std::exchange(inputMayHaveLeftover, false);
}

void SessionCore::reduce(const std::vector<SessionSignal>& signals) {
    for (const SessionSignal& signal : signals) {
        state = SessionState::reduce(std::move(state), signal);
    }
}

} // namespace vantle
