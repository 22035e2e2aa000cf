#pragma once

#include <chrono>
#include <functional>

namespace vantle {

// Ends the running node in order when it is asked to stop: Ctrl-C (SIGINT), Ctrl-\ (SIGQUIT), the
// terminal going away (SIGHUP) or a stop request (SIGTERM). One thread takes these signals and runs
// the stop; the process then exits with 0, at the latest after `stopLimit` even when the stop hangs.
struct ConsoleStop {
    static constexpr std::chrono::seconds stopLimit{4};

    // Must run before the process starts any thread, so that every thread inherits the blocked
    // signals and none of them is ended by one. Signals ignored by the parent are taken again.
    static void prepare();
    // Starts the thread that waits for the signals; `stop` runs on it when one comes.
    static void install(std::function<void()> stop);
    // Runs the stop on a thread of its own, waits for it at most `stopLimit`, and exits with 0.
    [[noreturn]] static void stopAndExit(std::function<void()> stop);
};

} // namespace vantle
