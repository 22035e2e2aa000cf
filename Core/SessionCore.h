#pragma once

#include "Core/AgentTree.h"
#include "Core/ChatLog.h"
#include "Core/FileChanges.h"
#include "Core/HookEnvelope.h"
#include "Core/InterruptGate.h"
#include "Core/PendingPermission.h"
#include "Core/PermissionMode.h"
#include "Core/SessionState.h"
#include "Core/StatusLineInfo.h"
#include "Core/TerminalPermissionTracker.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantle {

// Everything the node knows about one claude session apart from its terminal and process: the
// coarse state, held permission requests, sub-agents, chat, changed files, the latest status
// line and permission mode, and the bookkeeping for interrupts. A plain value, changed on the
// node's actor one operation at a time; the node reads the public fields directly.
class SessionCore {
public:
    using Time = std::chrono::system_clock::time_point;
    using DisplayChange = std::pair<SessionDisplay, SessionDisplay>;

    SessionState state;
    // The last assistant message a Stop hook carried.
    std::optional<std::string> lastMessage;
    // When the current claude process was started.
    std::optional<Time> launchedAt;
    // The mode the main agent's hooks last reported.
    std::optional<PermissionMode> permissionMode;
    // Why the last launch failed, for devices to show.
    std::optional<std::string> launchError;
    ChatLog chat;
    AgentTree agents;
    // The transcript file the node follows.
    std::optional<std::string> transcriptPath;
    FileChanges changes;
    std::optional<StatusLineInfo> status;
    // Held permission requests waiting for a device's answer, in arrival order.
    std::vector<PendingPermission> permissions;
    // An interrupt went out, so text typed earlier may still sit in claude's input line.
    bool inputMayHaveLeftover = false;

    // Whether a prompt may be sent: the process runs, launched without error, has reported its
    // status line at least once, and has not exited.
    bool isReady(bool hasProcess) const;
    bool isInterruptible(bool hasProcess) const;

    // Folds a hook into the sub-agents, changed files, permission mode and state; returns the
    // display before and after.
    DisplayChange apply(const HookEnvelope& envelope, Time now);
    void apply(const SessionSignal& signal, Time now);
    void apply(StatusLineInfo report) { status = std::move(report); }

    // A transcript other than the one followed so far starts the changed files over.
    void follow(std::string path);
    // Takes the chat built from the transcript and the files its edits changed.
    void show(ChatLog log);
    void failLaunch(std::string message) { launchError = std::move(message); }

    // A claude process was launched: what belonged to the previous process is dropped; the
    // chat, transcript, changed files, permission mode and last message stay.
    void processStarted(Time at);

    void addPermission(PendingPermission permission);
    // The first held request with this id, after removing every one with it.
    std::optional<PendingPermission> removePermission(const UUID& id);
    // A device answered a request of this agent (absent = the main agent).
    void answeredPermission(const std::optional<std::string>& agentID);

    // Whether an interrupt may go out at `now` (a monotonic instant); when it may, the core is
    // already in its interrupted form, its sub-agents interrupted at the wall-clock time `at`.
    bool beginInterrupt(InterruptGate::Instant now, Time at);
    // Returns the leftover flag and clears it.
    bool takeLeftoverFlag();

    bool operator==(const SessionCore&) const = default;

private:
    void reduce(const std::vector<SessionSignal>& signals);

    TerminalPermissionTracker tracker;
    InterruptGate interruptGate;
};

} // namespace vantle
