#pragma once

#include "Platform/CommandRunner.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// A short claude run outside a terminal (login check, version, usage probe), its output captured.
struct ClaudeCommand {
    struct Result {
        std::int32_t status = 0; // 1 when the time limit ended it
        std::string output;      // everything written to standard output
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Runs on a thread of its own while the calling task waits. At `timeoutSeconds` the run is
    // ended with everything it started, and what it printed until then is the output. None when
    // the executable cannot be started.
    static Task<std::optional<Result>> run(Executor* executor, CommandRunner* runner, std::string executable,
                                           std::vector<std::string> arguments,
                                           std::optional<std::string> directory, double timeoutSeconds,
                                           std::optional<std::map<std::string, std::string>> environment);
};

} // namespace vantle
