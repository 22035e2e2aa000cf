#pragma once

#include "Platform/ProcessID.h"

#include <chrono>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantle::test {

// Whether a process is gone: no such process, or a zombie waiting for whoever reaps it.
inline bool processGone(ProcessID pid) {
    std::ifstream stat("/proc/" + pid.text() + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'Z';
}

// Signals are delivered a moment after they are sent, later still on a busy machine: waits for the
// process to go, up to a bound that only ends a hung test.
inline bool processEnds(ProcessID pid) {
    for (int check = 0; check < 3000 && !processGone(pid); ++check)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return processGone(pid);
}

// The id of a process that has ended and been reaped.
inline ProcessID endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return ProcessID(child);
}

} // namespace vantle::test
