#pragma once

#include "Platform/Failure.h"
#include "Platform/ProcessID.h"

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The node that starts at login. The launcher link starts it away from any terminal (a session of its
// own, input from the null device, output appended to node.log) and records its process id in
// node.pid; install runs the login command once at once and checks that a node came up; install and
// uninstall stop the recorded node again. The stop request is SIGTERM on Linux and the node's named
// stop event on Windows, which the node takes like Ctrl-C; a node started by hand is never recorded,
// so these never stop it.
struct NodeLauncher {
    using Environment = std::map<std::string, std::string>;

    // The waits, each a bound of its own.
    struct Limits {
        std::chrono::milliseconds launcherEnd; // for the launcher to start the node and end
        std::chrono::milliseconds settle;      // before the new node is checked to be still running
        std::chrono::milliseconds stopWait;    // for the node to stop when asked
        std::chrono::milliseconds killWait;    // for the node to be gone once killed
    };
    static Limits standardLimits();

    // How stopping the recorded node went.
    struct Stopped {
        enum class Kind {
            stopped,              // it stopped when asked
            killed,               // it did not stop when asked and was killed
            killedInOtherSession, // the request could not reach it, and it was killed
            survived,             // it outlived the kill too; node.pid still records it
            denied,               // it belongs to another user; node.pid still records it
            notRunning,           // nothing recorded, or the record names no running node
        };
        Kind kind = Kind::notRunning;
        ProcessID pid;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };

    static std::string pidFile(const Environment& environment);

    // In the launcher: starts the node beside it with the same arguments and records it; the
    // launcher's exit code, 0 when the node was started and recorded. Failures go to node.log.
    static int launchNode(const std::vector<std::string>& arguments, const Environment& environment);

    // Runs the login command now and waits for its launcher; the recorded node's id once it is still
    // running after a moment.
    static std::expected<ProcessID, Failure> startNow(std::string_view command,
                                                      const Environment& environment, const Limits& limits);

    // Stops the node that node.pid records, when it is still a running node and not a process that
    // has since taken over its id.
    static Stopped stopInstalledNode(const Environment& environment, const Limits& limits);

    static std::optional<ProcessID> installedPID(const Environment& environment);
    // The decimal id between white space and line ends; none for anything that is not one process.
    static std::optional<ProcessID> parsePID(std::string_view text);
};

} // namespace vantle
