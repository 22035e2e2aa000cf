/*
 * Starts real child processes and checks how they are ended, how their end is reported and how a
 * failed start is described. Scripts run under /bin/sh, and their first output line tells the test
 * that they are running. Other children are forked directly, to get an ID that is surely gone or a
 * child for adopt to take over. Waits are generous, so a busy machine does not fail the tests.
 */
#include "Platform/Process.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Support/ProcessProbe.h"
#include "Support/TestsPath.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantle::ProcessTests {

using namespace std::chrono_literals;

namespace {

const std::string fixtures = test::testsPath("fixtures/platform/");

// A failed start is recorded and gives null, which the caller must check before using the process.
std::unique_ptr<Process> startScript(const std::string& script) {
    auto process = Process::start({.executable = "/bin/sh", .arguments = {fixtures + script}});
    EXPECT_TRUE(process) << process.error().message();
    return process ? std::move(*process) : nullptr;
}

// Reads byte by byte so that nothing after the newline is consumed. End of file or an error also
// ends the line, which may then be empty.
std::string firstLine(int descriptor) {
    std::string line;
    char character = 0;
    while (::read(descriptor, &character, 1) == 1 && character != '\n')
        line += character;
    return line;
}

} // namespace

TEST(Process, TerminateEndsTheWholeGroupAndTellsWhoEndedTheChild) {
    struct Case {
        const char* script;
        int status; // 1: killed after the grace; otherwise the child's own code
        // Short for the child that ignores the request; long enough for the other to end by itself
        // however busy the machine, which it does long before.
        std::chrono::milliseconds grace;
    };
    for (const Case& c : {Case{"ignores-term.sh", 1, 300ms}, Case{"ends-on-request.sh", 7, 30s}}) {
        auto process = startScript(c.script);
        ASSERT_TRUE(process);
        // Blocks until the script has written its line, so that the request to end does not reach
        // a shell that has not got that far.
        const auto line = firstLine(descriptorOf(process->standardOutput));
        EXPECT_FALSE(process->exitStatus());

        process->terminate(c.grace);
        EXPECT_EQ(process->waitFor(30s), c.status) << c.script;
        // The line is either "started" or the ID of a process the script started itself. That one
        // is not our child and cannot be waited for, so its end is looked up by ID.
        if (line != "started") {
            EXPECT_TRUE(test::processEnds(ProcessID(std::stoi(line))))
                << "the grandchild of " << c.script << " still runs";
        }
    }
}

TEST(Process, TerminateAfterTheEndChangesNothing) {
    // The shell signals itself, so its status is 128 + 15 = 143. The later terminate must neither
    // replace it with the 1 of a forced kill nor lose it.
    auto process = Process::start({.executable = "/bin/sh", .arguments = {"-c", "kill -TERM $$"}});
    ASSERT_TRUE(process);
    EXPECT_EQ((*process)->waitFor(30s), 128 + SIGTERM);
    (*process)->terminate(100ms);
    EXPECT_EQ((*process)->exitStatus(), 128 + SIGTERM);
}

TEST(Process, AFailedStartNamesTheCallAndTheError) {
    auto process = Process::start({.executable = "/nonexistent/claude"});
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error().code, ENOENT);
    EXPECT_EQ(process.error().message(), "posix_spawn(/nonexistent/claude) 실패 (시스템 오류 2)");
}

TEST(Process, TellsWhetherAProcessExists) {
    // The child is reaped before the check, because an ended child that nobody has waited for
    // still holds its ID.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    EXPECT_TRUE(Process::exists(ProcessID::current()));
    // Process 1 usually belongs to another user, so being forbidden to signal it must not be taken
    // for its absence.
    EXPECT_TRUE(Process::exists(ProcessID(1)));
    EXPECT_FALSE(Process::exists(ProcessID(gone)));
}

TEST(Process, AdoptsAChildThatHeadsItsOwnGroup) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Set from both sides, so that the group exists whichever of the two runs first.
    ::setpgid(pid, pid);
    auto process = Process::adopt(ProcessID(pid));
    ASSERT_TRUE(process);
    (*process)->kill();
    // A kill is reported as 1, as after the grace in terminate, not as 128 plus the signal. Had
    // sleep run to its end, the status would be 0.
    EXPECT_EQ((*process)->wait(), 1);
}

} // namespace vantle::ProcessTests
