#pragma once

#include "Core/SessionCore.h"
#include "Core/TranscriptFeed.h"
#include "Platform/CancelToken.h"
#include "Platform/Executor.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Node/Hosting/PTYProcess.h"
#include "VantleNodeKit/Node/Hosting/PromptTyping.h"
#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/WireBuilders/WireChatBuilder.h"
#include "VantleNodeKit/WireBuilders/WirePermissionCache.h"
#include "Wire/WireSessionDetail.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// What belongs to one claude session's terminal: its current process (processes come and go with
// restarts), the fan-out of its output, and the bookkeeping the node's session operations share. Owned
// by the node's actor and touched only there; the process and the fan-out guard themselves.
class SessionHost {
public:
    using Clock = std::chrono::system_clock;

    // How long a redraw keeps the terminal one column narrower.
    static constexpr std::chrono::milliseconds nudgeHold{80};
    static constexpr std::chrono::milliseconds terminateGrace{2000};

    // Prompts are typed on `executor`; the transcript is read on `transcripts`, which may be another
    // executor so that reading a long transcript holds up nothing else.
    SessionHost(UUID id, Executor& executor, Executor& transcripts);
    SessionHost(UUID id, Executor& executor) : SessionHost(id, executor, executor) {}
    SessionHost(const SessionHost&) = delete;
    SessionHost& operator=(const SessionHost&) = delete;

    // Makes a new process the session's current one, ending one that still runs; output recorded before
    // is no longer replayed. The caller sets the process's callbacks, attaches it, then starts it.
    void attach(std::shared_ptr<PTYProcess> process, Clock::time_point now);
    // Ends the session's activity: stops following the transcript and ends the process.
    void terminate();
    // The visible rows of the current process's screen; none without a process.
    std::vector<std::string> screen() const;
    // Makes the program redraw its whole screen: one column narrower, and back after a moment on
    // `executor`. Nothing without a process.
    void nudge(Clock::time_point now, Executor& executor);

    const UUID id;
    SessionCore core;
    TranscriptFeed feed;
    const std::shared_ptr<TerminalFanout> fanout;
    std::shared_ptr<PTYProcess> pty;
    // Hook requests held open until a device answers, by request id.
    std::map<UUID, std::shared_ptr<HTTPConnection>> held;
    // Cancels the transcript watch; kept after the cancel.
    std::optional<CancelToken> watcher;
    std::optional<std::string> notice;
    // Counts notices, so that an older notice's timer never clears a newer one, even one with the
    // same text.
    std::uint64_t noticeGeneration = 0;
    PromptTyping prompts;
    bool launchedWithBypass = false;
    // The chat's segments as last sent to the focused devices, kept to build the next delta from.
    WireChatBuilder chat;
    // The wire form of the held permission requests, for the detail built every second.
    WirePermissionCache permissionForms;
    std::optional<WireSessionDetail> sentDetail;
    std::optional<Clock::time_point> lastNudge;
};

} // namespace vantle
