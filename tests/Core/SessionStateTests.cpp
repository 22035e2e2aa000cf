/*
 * Checks the rules by which a session's state changes and by which an interrupt may be sent. A
 * table runs SessionState::reduce once per row: it takes a state and a signal and returns the next
 * state, made of a phase and a count of open permissions. Further tests fold several signals in a
 * row, read the display derived from phase and count, and step an interrupt gate through time.
 */
#include "Core/InterruptGate.h"
#include "Core/SessionState.h"

#include <gtest/gtest.h>

namespace vantle::SessionStateTests {
namespace {

using Phase = SessionState::Phase;
using S = SessionSignal;

SessionState state(Phase::Value phase, std::int64_t pending = 0) {
    return {{phase}, pending};
}
template <class Event>
SessionSignal hook(Event event) {
    return {S::Hook{{event}}};
}
const ToolCall bash{"Bash", "t1", {}, std::nullopt};

// One row: reducing `from` with `signal` must give `to`. The name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct Transition {
    const char* name;
    SessionState from;
    SessionSignal signal;
    SessionState to;
};

// Lets GoogleTest show a failing parameter by name instead of as raw bytes.
void PrintTo(const Transition& t, std::ostream* out) {
    *out << t.name;
}

class SessionStateReduce : public testing::TestWithParam<Transition> {};

TEST_P(SessionStateReduce, MovesAsTheTransitionTableSays) {
    EXPECT_EQ(SessionState::reduce(GetParam().from, GetParam().signal), GetParam().to);
}

// No permission is pending in these four, so a row that uses one as its target also checks that
// the count is zero.
const SessionState idle = state(Phase::Idle{});
const SessionState working = state(Phase::Working{});
const SessionState finished = state(Phase::Finished{});
const SessionState exited = state(Phase::Exited{1});

// Phase and count move separately. A prompt turns Finished with 1 pending into Working and keeps
// the 1; a permission request raises 1 to 2 and keeps the phase. Stop, StopFailure, exit,
// interrupt and process start bring the count to 0. A stop with 3 background tasks gives Working
// rather than Finished. Of the signals tried on an exited state, just ProcessStarted leads out of
// it; a second exit with code 2 keeps code 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionStateReduce,
    testing::Values(
        Transition{"SessionStartKeepsAll", state(Phase::Finished{}, 2), hook(HookEvent::SessionStart{}),
                   state(Phase::Finished{}, 2)},
        Transition{"PromptWorks", state(Phase::Finished{}, 1), hook(HookEvent::UserPromptSubmit{"p"}),
                   state(Phase::Working{}, 1)},
        Transition{"PreToolWorks", idle, hook(HookEvent::PreToolUse{bash}), working},
        Transition{"PostToolWorks", finished, hook(HookEvent::PostToolUse{bash}), working},
        Transition{"ToolFailureWorks", idle, hook(HookEvent::PostToolUseFailure{bash}), working},
        Transition{"PermissionCounts", state(Phase::Working{}, 1),
                   hook(HookEvent::PermissionRequest{"Bash", {}}), state(Phase::Working{}, 2)},
        Transition{"NotificationKeepsAll", state(Phase::Idle{}, 1), hook(HookEvent::Notification{"m", {}}),
                   state(Phase::Idle{}, 1)},
        Transition{"SubagentStartWorks", finished, hook(HookEvent::SubagentStart{"a", "t"}), working},
        Transition{"SubagentStopWorks", idle, hook(HookEvent::SubagentStop{"a", "t", {}, {}}), working},
        Transition{"StopFinishes", state(Phase::Working{}, 2), hook(HookEvent::Stop{{}, 0, {}}), finished},
        Transition{"StopWithBackgroundTasksWorks", state(Phase::Working{}, 1),
                   hook(HookEvent::Stop{{}, 3, {}}), working},
        Transition{"StopFailureFinishes", state(Phase::Working{}, 1), hook(HookEvent::StopFailure{}),
                   finished},
        Transition{"OtherKeepsAll", state(Phase::Working{}, 1), hook(HookEvent::Other{"x"}),
                   state(Phase::Working{}, 1)},
        Transition{"CompactKeepsAll", finished, hook(HookEvent::PreCompact{}), finished},
        Transition{"SessionEndKeepsAll", working, hook(HookEvent::SessionEnd{}), working},
        Transition{"ExitClearsCount", state(Phase::Working{}, 2), S{S::ProcessExited{1}}, exited},
        Transition{"SecondExitKeepsFirstCode", exited, S{S::ProcessExited{2}}, exited},
        Transition{"HookAfterExitChangesNothing", exited, hook(HookEvent::UserPromptSubmit{"p"}), exited},
        Transition{"PermissionAfterExitChangesNothing", exited, hook(HookEvent::PermissionRequest{}), exited},
        Transition{"ResolvedCountsDown", state(Phase::Working{}, 2), S{S::PermissionResolved{}},
                   state(Phase::Working{}, 1)},
        Transition{"ResolvedStopsAtZero", working, S{S::PermissionResolved{}}, working},
        Transition{"InterruptIdles", state(Phase::Working{}, 2), S{S::Interrupted{}}, idle},
        Transition{"InterruptAfterExitChangesNothing", exited, S{S::Interrupted{}}, exited},
        Transition{"StartLeavesExit", exited, S{S::ProcessStarted{}}, idle},
        Transition{"StartIdles", state(Phase::Working{}, 1), S{S::ProcessStarted{}}, idle},
        Transition{"ViewedFinishedIdles", state(Phase::Finished{}, 1), S{S::UserViewed{}},
                   state(Phase::Idle{}, 1)},
        Transition{"ViewedWorkingStays", working, S{S::UserViewed{}}, working},
        Transition{"ViewedExitedStays", exited, S{S::UserViewed{}}, exited}),
    [](const auto& info) { return info.param.name; });

TEST(SessionState, CountsPermissionsAndNeverGoesBelowZero) {
    SessionState s = SessionState::initial();
    s = SessionState::reduce(s, hook(HookEvent::PermissionRequest{"Bash", {}}));
    s = SessionState::reduce(s, hook(HookEvent::PermissionRequest{"Bash", {}}));
    EXPECT_EQ(s.display(), (SessionDisplay{SessionDisplay::AwaitingPermission{2}}));
    // Three answers to two requests: the count runs 2, 1, 0 and stays at 0.
    for (int i = 0; i < 3; ++i)
        s = SessionState::reduce(s, {S::PermissionResolved{}});
    EXPECT_EQ(s, working);
    EXPECT_EQ(s.display(), (SessionDisplay{SessionDisplay::Working{}}));
}

TEST(SessionState, DisplayShowsExitFirstThenWaitingThenPhase) {
    // Two requests are still pending, yet the exit is shown. Without an exit, one pending request
    // hides Finished.
    EXPECT_EQ(state(Phase::Exited{3}, 2).display(), (SessionDisplay{SessionDisplay::Exited{3}}));
    EXPECT_EQ(state(Phase::Finished{}, 1).display(), (SessionDisplay{SessionDisplay::AwaitingPermission{1}}));
    EXPECT_EQ(idle.display(), (SessionDisplay{SessionDisplay::Idle{}}));
    EXPECT_EQ(finished.display(), (SessionDisplay{SessionDisplay::Finished{}}));
}

TEST(InterruptGate, LetsOneInterruptThroughEveryTwoSecondsWhileBusy) {
    using namespace std::chrono_literals;
    const InterruptGate::Instant t0{100s};
    InterruptGate gate;
    EXPECT_FALSE(gate.interrupting({SessionDisplay::Idle{}}, t0));
    EXPECT_FALSE(gate.interrupting({SessionDisplay::Finished{}}, t0));
    EXPECT_FALSE(gate.interrupting({SessionDisplay::Exited{0}}, t0));
    // The gate returns a new gate holding the time, or nothing if refused, and stays unchanged
    // itself. That is why the same gate accepts another interrupt at t0 below.
    EXPECT_EQ(gate.interrupting({SessionDisplay::AwaitingPermission{1}}, t0), InterruptGate{t0});

    auto after = gate.interrupting({SessionDisplay::Working{}}, t0);
    ASSERT_EQ(after, InterruptGate{t0});
    // 1900 ms is too soon, and the refusal leaves the gate's time at t0; exactly 2000 ms passes
    // and gives a gate with the new time.
    EXPECT_FALSE(after->interrupting({SessionDisplay::Working{}}, t0 + 1900ms));
    EXPECT_EQ(after->interrupting({SessionDisplay::Working{}}, t0 + 2000ms), InterruptGate{t0 + 2000ms});
}

} // namespace
} // namespace vantle::SessionStateTests
