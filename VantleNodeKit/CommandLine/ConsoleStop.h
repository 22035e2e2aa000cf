#pragma once

#include <chrono>
#include <functional>

namespace vantle {

// Ends the running node in order when the system asks it to stop (StopSignal, which `run` prepares
// first of all): the stop runs, and the process then exits with 0, at the latest after `stopLimit`
// even when the stop hangs.
struct ConsoleStop {
    static constexpr std::chrono::seconds stopLimit{4};

    // Starts the thread that waits for a stop request; `stop` runs when one comes.
    static void install(std::function<void()> stop);
    // Runs the stop on a thread of its own, waits for it at most `stopLimit`, and exits with 0.
    [[noreturn]] static void stopAndExit(std::function<void()> stop);
};

} // namespace vantle
