/*
 * Drives the session and terminal hosts with real child processes, and checks how they replace,
 * end and resize them and pass their output on. Output runs from the process to the host's fanout,
 * which replays it to a device that attaches later; the tests read it back that way. Ends arrive
 * through a promise, while the nudge runs on a manual clock so that its timing is exact.
 */
#include "Support/Eventually.h"
#include "VantleNodeKit/Node/Hosting/SessionHost.h"
#include "VantleNodeKit/Node/Hosting/TerminalHost.h"

#include "Platform/ManualExecutor.h"
#include "Support/ProcessProbe.h"
#include "Support/RecordingSink.h"

#include <future>
#include <gtest/gtest.h>

namespace vantle::HostTests {

namespace {

using namespace std::chrono_literals;

const UUID session = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();

// A started process whose end the test can wait for.
struct Started {
    std::shared_ptr<PTYProcess> process;
    std::shared_ptr<std::promise<int>> ended = std::make_shared<std::promise<int>>();
    std::future<int> exit = ended->get_future();

    // The exit handler is set before the start, so even a quick end is caught. It holds its own
    // share of the promise, which therefore outlives this object if the process ends later.
    Started(std::shared_ptr<PTYProcess> created, const std::string& script, bool start = true)
        : process(std::move(created)) {
        process->onExit = [ended = ended](int code) { ended->set_value(code); };
        if (start)
            this->start(script);
    }
    void start(const std::string& script) { process->start("/bin/dash", {"-c", script}, {}, "/"); }
    bool endsWithin(std::chrono::milliseconds limit) { return exit.wait_for(limit) == std::future_status::ready; }
};

// Attaches a new device and returns its first binary message without the leading 16 bytes. If no
// such message came, at() throws and the test fails.
std::string replayFor(TerminalFanout& fanout) {
    auto sink = std::make_shared<test::RecordingSink>();
    fanout.attach(std::make_shared<ConnectedDevice>(sink));
    fanout.detach(UUID());
    return sink->binaryMessages().at(0).substr(16);
}

} // namespace

TEST(SessionHost, ANewProcessEndsTheOldOneAndStartsAFreshRecord) {
    ManualExecutor transcripts;
    SessionHost host(session, transcripts);
    EXPECT_TRUE(host.screen().empty());

    // Not started yet: the output handler and the host must be in place first, or early output
    // could be missed.
    Started first(PTYProcess::create(80, 24), "echo first; exec sleep 30", false);
    first.process->onOutput = [fanout = host.fanout](std::string_view bytes) { fanout->output(bytes); };
    const auto started = SessionHost::Clock::now();
    host.attach(first.process, started);
    EXPECT_EQ(host.core.launchedAt, started);
    first.start("echo first; exec sleep 30");
    ASSERT_TRUE(
        test::eventually([&] { return replayFor(*host.fanout).find("first") != std::string::npos; }));
    const ProcessID firstPid = first.process->pid().value();

    Started second(PTYProcess::create(80, 24), "", false);
    // Attaching alone must hang up the first process and empty the replay; the second one is never
    // started.
    host.attach(second.process, started);
    EXPECT_EQ(host.pty, second.process);
    EXPECT_EQ(replayFor(*host.fanout), "");
    // sleep dies of the hang-up; a busy machine may take seconds to tell.
    ASSERT_TRUE(first.endsWithin(30s));
    EXPECT_EQ(first.exit.get(), 1);
    EXPECT_TRUE(test::processGone(firstPid));
    EXPECT_EQ(host.screen().size(), 24u);
}

TEST(SessionHost, TerminateCancelsTheWatchAndEndsTheProcess) {
    ManualExecutor transcripts;
    SessionHost host(session, transcripts);
    // No process is attached yet, so this also shows that terminating without one works.
    host.watcher = CancelToken();
    host.terminate();
    EXPECT_TRUE(host.watcher->isCancelled());

    Started running(PTYProcess::create(80, 24), "exec sleep 30");
    host.attach(running.process, SessionHost::Clock::now());
    host.terminate();
    EXPECT_TRUE(running.endsWithin(30s));
    // Once ended, terminating again touches nothing.
    host.terminate();
}

TEST(SessionHost, ANudgeNarrowsTheTerminalForAMoment) {
    struct Case {
        int cols;
        int narrowed;
    };
    // 120 columns narrow by one to 119, but 20 is already the narrowest a terminal gets, so it
    // stays.
    for (const Case& test : {Case{120, 119}, Case{20, 20}}) {
        ManualExecutor executor;
        SessionHost host(session, executor);
        const auto now = SessionHost::Clock::now();
        // Without a process there is nothing to narrow, and the time is not recorded.
        host.nudge(now, executor);
        EXPECT_EQ(host.lastNudge, std::nullopt);

        host.attach(PTYProcess::create(test.cols, 40), now);
        host.nudge(now, executor);
        EXPECT_EQ(host.lastNudge, now);
        EXPECT_EQ(host.pty->size(), (TerminalSize{test.narrowed, 40}));
        // One millisecond short of the 80 after which the width returns.
        executor.advance(79ms);
        EXPECT_EQ(host.pty->size(), (TerminalSize{test.narrowed, 40}));
        executor.advance(1ms);
        EXPECT_EQ(host.pty->size(), (TerminalSize{test.cols, 40}));
    }
}

TEST(TerminalHost, CarriesItsProcessOutputToDevices) {
    TerminalHost host(UUID::random(), "bash", std::nullopt, 100, 30);
    // The host has already made the process; this adds the exit handler and starts it.
    Started shell(host.pty, "echo hello from the shell");
    ASSERT_TRUE(shell.endsWithin(30s));
    EXPECT_EQ(shell.exit.get(), 0);
    EXPECT_NE(replayFor(*host.fanout).find("hello from the shell"), std::string::npos);
    EXPECT_EQ(host.pty->size(), (TerminalSize{100, 30}));
}

} // namespace vantle::HostTests
