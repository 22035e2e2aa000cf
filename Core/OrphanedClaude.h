#pragma once

#include "Platform/Process.h"
#include "Platform/ProcessID.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// claude processes that an earlier node run left behind: adopted by init, and started with
// "--settings" inside the hook settings folder of a node process that no longer runs.
struct OrphanedClaude {
    // The name of a node's hook settings folder is this followed by the node's process id.
    static constexpr std::string_view settingsMarker = "vantle-hooks-";

    // From a listing with one process a line, "pid ppid command line", as `ps -eo pid=,ppid=,args=`
    // prints it; in listing order. `isRunning` tells whether a node still runs.
    static std::vector<std::int32_t> pids(std::string_view psOutput,
                                          const std::function<bool(ProcessID)>& isRunning = Process::exists);

    // The processes of this machine in that form, read from /proc.
    static std::string processListing();
};

} // namespace vantle
