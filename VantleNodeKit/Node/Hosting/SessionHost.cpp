/*
 * Replaces, ends and redraws the process behind one session; the fan-out outlives each process, so
 * attached devices stay attached across a restart.
 */
#include "VantleNodeKit/Node/Hosting/SessionHost.h"

namespace vantle {

SessionHost::SessionHost(UUID id, Executor& executor, Executor& transcripts)
    : id(id), feed(transcripts), fanout(std::make_shared<TerminalFanout>(id)), prompts(executor) {}

void SessionHost::attach(std::shared_ptr<PTYProcess> process, Clock::time_point now) {
    // An ended process stays in `pty`, so its pid tells whether anything is left to end.
    if (pty && pty->pid())
        pty->terminate(terminateGrace);
    pty = std::move(process);
    fanout->clearRecord();
    // A nudge given to the old process must not delay the new one's first.
    lastNudge.reset();
    core.processStarted(now);
}

void SessionHost::terminate() {
    if (watcher)
        watcher->cancel();
    if (pty && pty->pid())
        pty->terminate(terminateGrace);
}

std::vector<std::string> SessionHost::screen() const {
    return pty ? pty->screenLines() : std::vector<std::string>{};
}

void SessionHost::nudge(Clock::time_point now, Executor& executor) {
    if (!pty)
        return;
    lastNudge = now;
    pty->redraw(executor, nudgeHold);
}

} // namespace vantle
