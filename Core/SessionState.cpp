/*
 * Steps a session's phase and its count of pending permission requests from signal to signal, and
 * derives the display from both. reduce deals with process starts first, then ignores everything
 * else once the process has exited, and passes hooks on to afterHook. States are taken and
 * returned by value, so a caller has to store the result.
 */
#include "Core/SessionState.h"

#include <algorithm>

namespace vantle {

namespace {

using Phase = SessionState::Phase;

// Changes the phase alone; pending requests survive, so a tool call does not hide a request still
// open.
SessionState working(SessionState state) {
    state.phase.value = Phase::Working{};
    return state;
}

SessionState afterHook(SessionState state, const HookEvent& event) {
    if (event.is<HookEvent::UserPromptSubmit>() || event.toolCall() || event.is<HookEvent::SubagentStart>() ||
        event.is<HookEvent::SubagentStop>())
        return working(state);
    if (event.is<HookEvent::PermissionRequest>()) {
        state = working(state);
        state.pendingPermissions += 1;
        return state;
    }
    // With 2 background tasks the phase stays Working, with 0 it becomes Finished; either way open
    // requests are forgotten.
    if (auto stop = event.as<HookEvent::Stop>()) {
        // The main turn ended, but sub-agents started in the background still work.
        state.phase.value = stop->backgroundTasks > 0 ? Phase::Value(Phase::Working{}) : Phase::Finished{};
        state.pendingPermissions = 0;
        return state;
    }
    if (event.is<HookEvent::StopFailure>())
        return SessionState{{Phase::Finished{}}, 0};
    return state;
}

} // namespace

SessionState SessionState::reduce(SessionState state, const SessionSignal& signal) {
    // Has to stand before the exited check, or an exited session could never start again.
    if (signal.is<SessionSignal::ProcessStarted>())
        return initial();
    // Only a new process brings a session back from exited.
    if (state.phase.is<Phase::Exited>())
        return state;
    if (auto hook = signal.as<SessionSignal::Hook>())
        return afterHook(state, hook->event);
    if (auto exited = signal.as<SessionSignal::ProcessExited>())
        return SessionState{{Phase::Exited{exited->code}}, 0};
    if (signal.is<SessionSignal::PermissionResolved>()) {
        // A Stop may have zeroed the count before the answer arrives; without the clamp it would
        // fall to -1.
        state.pendingPermissions = std::max<std::int64_t>(state.pendingPermissions - 1, 0);
        return state;
    }
    if (signal.is<SessionSignal::Interrupted>())
        return initial();
    // Looking at a session that is working or idle changes nothing.
    if (signal.is<SessionSignal::UserViewed>() && state.phase.is<Phase::Finished>())
        state.phase.value = Phase::Idle{};
    return state;
}

// The order decides: an exit hides everything, and pending requests hide the Working phase that
// came with them.
SessionDisplay SessionState::display() const {
    if (auto exited = std::get_if<Phase::Exited>(&phase.value))
        return {SessionDisplay::Exited{exited->code}};
    if (pendingPermissions > 0)
        return {SessionDisplay::AwaitingPermission{pendingPermissions}};
    if (phase.is<Phase::Working>())
        return {SessionDisplay::Working{}};
    if (phase.is<Phase::Finished>())
        return {SessionDisplay::Finished{}};
    return {SessionDisplay::Idle{}};
}

} // namespace vantle
