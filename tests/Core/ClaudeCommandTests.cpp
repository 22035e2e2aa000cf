#include "Core/ClaudeCommand.h"
#include "Platform/Blocking.h"
#include "Platform/SystemCommandRunner.h"
#include "Platform/ThreadExecutor.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

class ClaudeCommandTest : public ::testing::Test {
protected:
    std::optional<ClaudeCommand::Result> run(std::string script, double timeout,
                                             std::optional<std::string> directory = std::nullopt,
                                             std::optional<Environment> environment = std::nullopt) {
        return blocking(executor, ClaudeCommand::run(&executor, &runner, "/bin/sh", {"-c", std::move(script)},
                                                     std::move(directory), timeout, std::move(environment)));
    }

    ThreadExecutor executor;
    SystemCommandRunner runner;
};

TEST_F(ClaudeCommandTest, ReturnsStatusAndStandardOutput) {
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
    const auto started = std::chrono::steady_clock::now();
    const auto result = run("trap '' TERM; sleep 30 & printf partial; sleep 30", 0.5);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result, (ClaudeCommand::Result{1, "partial"}));
    EXPECT_LT(took, 0.5s + 3s);
}

} // namespace
} // namespace vantle
