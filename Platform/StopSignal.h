#pragma once

#include <functional>

namespace vantle {

// The system's requests that this process stop: Ctrl-C (SIGINT), Ctrl-\ (SIGQUIT), the terminal going
// away (SIGHUP) or a stop request (SIGTERM), taken on one thread of their own instead of ending the
// process where it stands. On Windows: Ctrl-C, Ctrl-Break, the console closing, the user logging off
// or the system shutting down, and the named event "Local\vantle-node-stop-<process id>" being set
// by another process.
struct StopSignal {
    // Must run before the process starts any thread, so that every thread inherits the blocked
    // signals and none of them is ended by one. Signals ignored by the parent are taken again.
    static void prepare();
    // Starts the thread that waits for a request; `stop` runs on it when the first comes.
    static void watch(std::function<void()> stop);
};

} // namespace vantle
