/*
 * Checks child processes on Windows by running real system programs: how a child and what it
 * started are ended, how outputs and exit codes arrive, and how a failed start is reported. Long
 * pings serve as programs that outlast the waits, so an end seen in time comes from the call being
 * tested. The command runner is checked last; it joins start, input, outputs and a time limit in
 * one call.
 */
#include "Platform/Process.h"
#include "Platform/ProcessHandle.h"
#include "Platform/ProcessOutputs.h"
#include "Platform/SystemCommandRunner.h"
#include "Platform/win32/WindowsTools.h"

#include <gtest/gtest.h>
#include <thread>

namespace vantle::ProcessTests {
namespace {

using namespace std::chrono_literals;

// Milliseconds. It must stay well below the 99 seconds or so that ping -n 100 takes, or a ping
// that ended by itself would pass for one that was ended.
constexpr DWORD hangLimit = 30000;

std::string cmd() {
    return test::systemProgram("cmd.exe");
}

// The one child that `parent` started, once it runs.
std::optional<DWORD> awaitChildOf(ProcessID parent) {
    // The child appears some time after its parent has started, so it is polled for. Only the
    // sleeps are counted, so the real wait can be somewhat longer.
    for (DWORD waited = 0; waited < hangLimit; waited += 10) {
        const std::vector<DWORD> children = test::childrenOf(static_cast<DWORD>(parent.value()));
        if (!children.empty())
            return children.front();
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

} // namespace

// cmd.exe runs ping as a process of its own: the grandchild is part of the tree only through the job.
TEST(WindowsProcess, EndingTheChildEndsItsWholeTree) {
    // The ways to end the tree, the last of which calls nothing: destroying the Process must end
    // it too.
    const struct {
        const char* how;
        void (*end)(std::unique_ptr<Process>&);
    } cases[] = {
        {"kill", [](std::unique_ptr<Process>& process) { process->kill(); }},
        {"killSession", [](std::unique_ptr<Process>& process) { process->killSession(); }},
        {"terminate", [](std::unique_ptr<Process>& process) { process->terminate(2s); }},
        {"dropped", [](std::unique_ptr<Process>& process) { process.reset(); }},
    };
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.how);
        auto started =
            Process::start({.executable = cmd(),
                            .arguments = {"/c", test::systemProgram("ping.exe") + " -n 100 127.0.0.1"},
                            .output = Process::Stream::null});
        ASSERT_TRUE(started) << started.error().message();
        std::unique_ptr<Process> process = std::move(*started);
        // Both ids are taken beforehand, because the dropped case leaves no Process to ask.
        const DWORD child = static_cast<DWORD>(process->pid().value());
        const std::optional<DWORD> grandchild = awaitChildOf(process->pid());
        ASSERT_TRUE(grandchild);
        // A wait of zero asks whether the grandchild still runs; had it already gone, the checks
        // after the end would prove nothing.
        EXPECT_FALSE(test::endsWithin(*grandchild, 0));

        tried.end(process);

        EXPECT_TRUE(test::endsWithin(child, hangLimit));
        EXPECT_TRUE(test::endsWithin(*grandchild, hangLimit));
        // Null in the dropped case; the other three ways leave exit code 1.
        if (process) {
            EXPECT_EQ(process->waitFor(30s), 1);
        }
    }
}

TEST(WindowsProcess, ReportsTheExitCodeAndTheOutputsInOrderWithTheEnd) {
    auto process = Process::start({.executable = cmd(),
                                   .arguments = {"/c", "echo out& echo err 1>&2& exit 3"},
                                   .error = Process::Stream::pipe});
    ASSERT_TRUE(process) << process.error().message();
    std::string output, error;
    bool ended = false;
    // The callbacks write to locals by reference, and all of them have run when read returns, so
    // the results can be checked at once.
    ProcessOutputs::read(**process,
                         {.output = [&](std::string_view bytes) { output += bytes; },
                          .error = [&](std::string_view bytes) { error += bytes; },
                          .ended = [&] { ended = true; }},
                         10s);
    EXPECT_TRUE(ended);
    EXPECT_EQ(output, "out\r\n");
    // The blank before 1>&2 belongs to the text that cmd.exe echoes; "echo out&" has none, so the
    // output ends without one.
    EXPECT_EQ(error, "err \r\n");
    EXPECT_EQ((*process)->wait(), 3);
    EXPECT_FALSE(Process::exists(ProcessID(0)));
    EXPECT_TRUE(Process::exists(ProcessID::current()));
}

TEST(WindowsProcess, AFailedStartNamesTheCallAndTheError) {
    const auto process = Process::start({.executable = "C:\\nowhere\\claude.exe"});
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error().operation, "CreateProcessW(C:\\nowhere\\claude.exe)");
    EXPECT_EQ(process.error(), std::errc::no_such_file_or_directory);
}

TEST(WindowsProcessHandle, WaitsForAndEndsAnotherProcess) {
    auto process = Process::start({.executable = test::systemProgram("ping.exe"),
                                   .arguments = {"-n", "100", "127.0.0.1"},
                                   .output = Process::Stream::null});
    ASSERT_TRUE(process);
    // Opened by the id alone, but process must stay in scope: dropping it would end ping before
    // the handle could.
    auto handle = ProcessHandle::open((*process)->pid());
    ASSERT_TRUE(handle) << handle.error().message();
    EXPECT_TRUE(handle->mayBeEnded());
    // Zero asks without waiting, and shows that the later end is the work of kill.
    EXPECT_FALSE(handle->endsWithin(0ms));
    // No stop event of a node is there to be set.
    EXPECT_FALSE(handle->askToEnd());

    EXPECT_TRUE(handle->kill());

    EXPECT_TRUE(handle->endsWithin(30s));
}

TEST(WindowsSystemCommandRunner, RunsToTheEndWithInputAndBothOutputs) {
    SystemCommandRunner runner;
    // find prints the lines that hold an a, so sky is left out. It reads until its input ends, so
    // its finishing also shows that the input is closed after the last byte.
    const auto result = runner.run({.executable = test::systemProgram("find.exe"),
                                    .arguments = {"a"},
                                    .input = "sea\r\nsky\r\nland\r\n",
                                    .timeLimit = 30s});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->standardOutput, "sea\r\nland\r\n");
    EXPECT_FALSE(result->timedOut);

    // If the variable did not reach the child, cmd.exe would echo %VANTLE_PROBE% as it stands.
    const auto environment =
        runner.run({.executable = cmd(),
                    .arguments = {"/c", "echo %VANTLE_PROBE%"},
                    .environment = std::map<std::string, std::string>{{"VANTLE_PROBE", "seen"}},
                    .timeLimit = 30s});
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->standardOutput, "seen\r\n");
}

TEST(WindowsSystemCommandRunner, TheTimeLimitEndsTheCommandAndWhatItStarted) {
    SystemCommandRunner runner;
    // ping would run for about 99 seconds against a limit of 1.5. What was written before the
    // limit is kept in the result, and as ping's own output goes to NUL, that is exactly the one
    // echoed line.
    const auto result = runner.run(
        {.executable = cmd(),
         .arguments = {"/c", "echo started& " + test::systemProgram("ping.exe") + " -n 100 127.0.0.1 >NUL"},
         .timeLimit = 1500ms});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->timedOut);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(result->standardOutput, "started\r\n");
}

} // namespace vantle::ProcessTests
