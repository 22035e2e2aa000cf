/*
 * Runs real programs through SystemCommandRunner and checks the exit code, both outputs, the
 * time-out flag and the error when a command cannot start. Most tests build a Command, pass it
 * through runOrFail and compare the CommandOutput; where the error is the expected result, the
 * runner is called directly. The last two look at a child through /proc, for the signals and
 * descriptors it was started with. Both depend on this process's own state, so they set up or
 * record that state before the run.
 */
#include "Platform/SystemCommandRunner.h"
#include "Support/GrowingLimit.h"
#include "Support/ProcessProbe.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestsPath.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace vantle::SystemCommandRunnerTests {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string fixtures = test::testsPath("fixtures/platform/");

Command shell(const std::string& script) {
    return Command{.executable = "/bin/sh", .arguments = {"-c", script}, .timeLimit = 10s};
}

// A failed start is recorded with EXPECT because ASSERT needs a function that returns void. The
// caller then goes on with an empty CommandOutput, so its own comparisons may fail too.
CommandOutput runOrFail(const Command& command) {
    auto output = SystemCommandRunner().run(command);
    EXPECT_TRUE(output) << output.error().message();
    return output ? *output : CommandOutput{};
}

// A signal set from /proc/<pid>/status, one bit per signal.
std::uint64_t signalSet(const std::string& status, const std::string& name) {
    // The value starts after the name, a colon and a tab, hence the length plus 2, and is 16
    // hexadecimal digits. A missing field gives all bits set, so a comparison with zero fails
    // instead of passing unnoticed.
    const auto at = status.find(name + ":\t");
    return at == std::string::npos ? ~0ull
                                   : std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

} // namespace

TEST(SystemCommandRunner, RunsToTheEndAndReportsCodeAndBothOutputs) {
    struct Case {
        const char* name;
        Command command;
        int exitCode;
        std::string standardOutput;
        std::string standardError;
    };
    // ${HOME-unset} prints "unset" only when HOME is not defined at all, so "x|unset" shows that
    // the given map replaces the inherited environment and is not merged into it.
    Command withEnvironment = shell("printf '%s|%s' \"$ONLY\" \"${HOME-unset}\"");
    withEnvironment.environment = std::map<std::string, std::string>{{"ONLY", "x"}};
    Command inFolder = Command{.executable = "/bin/pwd", .workingDirectory = "/usr", .timeLimit = 10s};
    Command withInput = Command{.executable = "/bin/cat", .input = "hello", .timeLimit = 10s};
    // The shell closes its standard input and lives on for 0.2 seconds, while 1 MiB is waiting for
    // it. The refused input must neither fail the run nor hide the output.
    Command inputRefused = shell("exec 0<&-; sleep 0.2; printf done");
    inputRefused.input = std::string(1 << 20, 'i');

    // An end by signal is reported as 128 plus the signal's number: SIGTERM is 15, so 143. The
    // time-out flag stays false there, because the script sent the signal itself.
    const Case cases[] = {
        {"code and streams", shell("printf out; printf err >&2; exit 3"), 3, "out", "err"},
        {"input", withInput, 0, "hello", ""},
        {"environment replaced", withEnvironment, 0, "x|unset", ""},
        {"working folder", inFolder, 0, "/usr\n", ""},
        {"ended by a signal from elsewhere", shell("kill -TERM $$"), 128 + SIGTERM, "", ""},
        {"input the child never reads", inputRefused, 0, "done", ""},
    };
    for (const auto& c : cases) {
        const auto output = runOrFail(c.command);
        EXPECT_EQ(output.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(output.standardOutput, c.standardOutput) << c.name;
        EXPECT_EQ(output.standardError, c.standardError) << c.name;
        EXPECT_FALSE(output.timedOut) << c.name;
    }
}

// A child that answers with its output before it has read all of its input.
TEST(SystemCommandRunner, LargeInputAndOutputFlowAtOnce) {
    std::string input;
    // Over 4 MiB is far more than a pipe buffers by default. A runner that wrote all the input
    // before reading any output would block, with cat blocked on its own writing. Numbered lines
    // make lost or reordered blocks visible.
    for (int line = 0; input.size() < (4u << 20); ++line)
        input += std::to_string(line) + "\n";
    const auto output = runOrFail(Command{.executable = "/bin/cat", .input = input, .timeLimit = 20s});
    EXPECT_EQ(output.standardOutput.size(), input.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both strings of 4 MiB.
    EXPECT_TRUE(output.standardOutput == input);
}

TEST(SystemCommandRunner, ACommandThatCannotStartIsAnError) {
    const Command cases[] = {
        Command{.executable = "/nonexistent/claude", .timeLimit = 1s},
        Command{.executable = "/bin/pwd", .workingDirectory = "/nonexistent/folder", .timeLimit = 1s},
    };
    for (const auto& command : cases) {
        const auto output = SystemCommandRunner().run(command);
        ASSERT_FALSE(output);
        EXPECT_TRUE(output.error().operation.starts_with("posix_spawn(")) << output.error().message();
    }
}

TEST(SystemCommandRunner, TheTimeLimitHoldsWhateverTheChildDoes) {
    struct Case {
        const char* script;
        int exitCode; // 1 where the limit ended the child itself, else the child's own end
        enum { none, inTheGroup, escaped } grandchild; // one whose id the child prints
    };
    // The exit code is the child's own even when the limit cut the run short: a shell that had
    // already ended with 0 or 143 keeps that code, while timedOut is expected in every row.
    const Case cases[] = {
        {"ignores-term.sh", 1, Case::none},
        {"grandchild-holds-output.sh", 0, Case::inTheGroup},
        {"dies-leaving-grandchild.sh", 128 + SIGTERM, Case::inTheGroup},
        {"escaped-grandchild.sh", 0, Case::escaped},
    };
    struct Run {
        CommandOutput output;
        Clock::duration took;
    };
    for (const auto& c : cases) {
        const auto [run, limit] = test::runWithGrowingLimit(
            700ms,
            [&](std::chrono::milliseconds timeLimit) {
                const auto started = Clock::now();
                auto output = runOrFail(Command{
                    .executable = "/bin/sh", .arguments = {fixtures + c.script}, .timeLimit = timeLimit});
                return Run{std::move(output), Clock::now() - started};
            },
            [](const Run& run) { return !run.output.standardOutput.empty(); });

        EXPECT_TRUE(run.output.timedOut) << c.script;
        EXPECT_EQ(run.output.exitCode, c.exitCode) << c.script;
        EXPECT_FALSE(run.output.standardOutput.empty())
            << c.script << ": the output before the limit is kept";
        EXPECT_GE(run.took, limit) << c.script;
        // What holds the output sleeps for half a minute or more: a run that waited for it took that long.
        EXPECT_LT(run.took, limit + 15s) << c.script;
        // The script's output is the grandchild's id. One in the group must end with the run; the
        // escaped one may outlive it, so the test kills that one itself.
        if (c.grandchild == Case::inTheGroup) {
            EXPECT_TRUE(test::processEnds(ProcessID(std::stoi(run.output.standardOutput))))
                << "the grandchild still runs";
        }
        if (c.grandchild == Case::escaped)
            ::kill(std::stoi(run.output.standardOutput), SIGKILL);
    }
}

// Blocked and ignored signals are inherited through fork and exec, so the test sets some of both
// here and reads from the child's own status whether they were cleared.
TEST(SystemCommandRunner, ChildrenStartWithNoBlockedOrIgnoredSignals) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    const auto previousHangUp = std::signal(SIGHUP, SIG_IGN);

    const auto output =
        runOrFail(Command{.executable = "/bin/cat", .arguments = {"/proc/self/status"}, .timeLimit = 10s});

    // The earlier state is put back before the checks, so a failing check leaves nothing changed
    // for later tests.
    std::signal(SIGHUP, previousHangUp);
    std::signal(SIGPIPE, previousPipe);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(signalSet(output.standardOutput, "SigBlk"), 0u) << output.standardOutput;
    // glibc's spawn leaves ignored the two signals it reserves for itself (32 and 33); every program
    // built on glibc takes them over when it starts.
    const std::uint64_t reservedByLibc = 3ull << 31;
    // Signal n is bit n - 1 of the mask, so 32 and 33 are bits 31 and 32, which is 3 shifted left
    // by 31.
    EXPECT_EQ(signalSet(output.standardOutput, "SigIgn") & ~reservedByLibc, 0u) << output.standardOutput;
}

// Descriptors made for a run must not reach the child beyond its standard streams: a child started
// by another thread at the same moment would otherwise hold the pipes open, and keep that run waiting.
TEST(SystemCommandRunner, ChildrenInheritOnlyTheirStandardStreams) {
    // A descriptor this process already holds without close-on-exec may reach the child whatever
    // the runner does, so those numbers are allowed from the start.
    std::set<std::string> inheritable{"0", "1", "2"};
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const auto name = entry.path().filename().string();
        if ((::fcntl(std::stoi(name), F_GETFD) & FD_CLOEXEC) == 0)
            inheritable.insert(name);
    }
    const auto output = runOrFail(shell("ls /proc/$$/fd"));
    std::istringstream listing(output.standardOutput);
    std::vector<std::string> unexpected;
    for (std::string name; listing >> name;)
        if (!inheritable.contains(name))
            unexpected.push_back(name);
    EXPECT_TRUE(unexpected.empty()) << "the child holds " << unexpected.size() << " more descriptors";
}

} // namespace vantle::SystemCommandRunnerTests
