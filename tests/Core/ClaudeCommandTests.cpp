/*
 * Runs real /bin/sh scripts through ClaudeCommand::run to check what a caller gets back. Each call
 * goes through an executor and a command runner, and blocking waits for its result. A finished
 * child gives its status and standard output, one that cannot start gives none, and one cut off by
 * the time limit still gives what it printed.
 */
#include "Core/ClaudeCommand.h"
#include "Platform/Blocking.h"
#include "Platform/SystemCommandRunner.h"
#include "Platform/ThreadExecutor.h"
#include "Support/GrowingLimit.h"

#include <gtest/gtest.h>

namespace vantle::ClaudeCommandTests {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

class ClaudeCommandTest : public ::testing::Test {
protected:
    std::optional<ClaudeCommand::Result> run(std::string script, double timeout,
                                             std::optional<std::string> directory = std::nullopt,
                                             std::optional<Environment> environment = std::nullopt) {
        // The call takes the addresses of both fixture members, which outlive it because blocking
        // returns only with the result.
        return blocking(executor, ClaudeCommand::run(&executor, &runner, "/bin/sh", {"-c", std::move(script)},
                                                     std::move(directory), timeout, std::move(environment)));
    }

    ThreadExecutor executor;
    SystemCommandRunner runner;
};

TEST_F(ClaudeCommandTest, ReturnsStatusAndStandardOutput) {
    // Standard error is not part of the result: "err" appears nowhere in the expected value.
    EXPECT_EQ(run("printf 'out\\n'; printf err >&2; exit 3", 10), (ClaudeCommand::Result{3, "out\n"}));
    EXPECT_EQ(run("printf '%s %s' \"$PWD\" \"$PROBE\"", 10, "/tmp", Environment{{"PROBE", "set"}}),
              (ClaudeCommand::Result{0, "/tmp set"}));
}

TEST_F(ClaudeCommandTest, AnExecutableThatCannotStartGivesNone) {
    const auto result = blocking(executor, ClaudeCommand::run(&executor, &runner, "/nonexistent/claude",
                                                              {"--version"}, std::nullopt, 10, std::nullopt));
    EXPECT_EQ(result, std::nullopt);
}

// The limit holds against a child that ignores SIGTERM and leaves a grandchild holding its output.
TEST_F(ClaudeCommandTest, TheLimitHoldsAndKeepsWhatWasPrinted) {
    struct Run {
        std::optional<ClaudeCommand::Result> result;
        std::chrono::steady_clock::duration took;
    };
    const auto [outcome, limit] = test::runWithGrowingLimit(
        500ms,
        [this](std::chrono::milliseconds timeLimit) {
            const auto started = std::chrono::steady_clock::now();
            // An ignored SIGTERM stays ignored in the programs the shell starts, so both sleeps
            // ignore it too. The background sleep inherits standard output and keeps the pipe open
            // even after the shell is gone.
            auto result = run("trap '' TERM; sleep 30 & printf partial; sleep 30",
                              std::chrono::duration<double>(timeLimit).count());
            return Run{std::move(result), std::chrono::steady_clock::now() - started};
        },
        [](const Run& run) { return run.result && !run.result->output.empty(); });
    // A run stopped by its limit reports status 1 with the partial output, which sets it apart
    // from the none of a failed start.
    EXPECT_EQ(outcome.result, (ClaudeCommand::Result{1, "partial"}));
    // What holds the output sleeps for half a minute: a run that waited for it took that long.
    EXPECT_LT(outcome.took, limit + 15s);
}

} // namespace
} // namespace vantle::ClaudeCommandTests
