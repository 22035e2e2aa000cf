/*
 * Runs one claude command off the calling task and hands back its exit code and standard output.
 */
#include "Core/ClaudeCommand.h"

#include "Platform/OffThread.h"

#include <algorithm>
#include <cmath>

namespace vantle {

namespace {

std::chrono::milliseconds limitOf(double seconds) {
    // Not a number counts as no time at all; a day bounds what the clock arithmetic must hold.
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 86'400.0);
    // Rounds up so that a tiny positive limit does not become zero: 0.0002 seconds gives 1 ms. The
    // clamp caps the result at 86,400,000 ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(bounded * 1000)));
}

} // namespace

Task<std::optional<ClaudeCommand::Result>>
ClaudeCommand::run(Executor* executor, CommandRunner* runner, std::string executable,
                   std::vector<std::string> arguments, std::optional<std::string> directory,
                   double timeoutSeconds, std::optional<std::map<std::string, std::string>> environment) {
    Command command{.executable = std::move(executable),
                    .arguments = std::move(arguments),
                    .environment = std::move(environment),
                    .workingDirectory = std::move(directory),
                    .timeLimit = limitOf(timeoutSeconds)};
    // The closure owns the command but holds the runner as a bare pointer, so the runner must
    // outlive the run.
    auto work = [runner, command = std::move(command)] { return runner->run(command); };
    auto output = co_await offThread(*executor, std::move(work));
    // No output means the command did not start; a non-zero exit code still produces a Result.
    if (!output)
        co_return std::nullopt;
    co_return Result{output->exitCode, std::move(output->standardOutput)};
}

} // namespace vantle
