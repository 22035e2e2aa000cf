/*
 * Drives NodeLauncher with real POSIX processes and a pid file inside a temporary home. The
 * fixture hands the launcher an environment whose HOME and XDG_STATE_HOME point into that home, so
 * both sides meet at the same node.pid. A test puts a record there, or has a shell script write
 * one, then calls the launcher and checks the returned value, the fate of the process and whether
 * the record is still there. Only the parsing of a record is tested without processes.
 */
#include "Platform/Process.h"
#include "Support/ProcessProbe.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/CommandLine/NodeLauncher.h"
#include "VantleNodeKit/CommandLine/WindowsStartup.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace vantle::NodeLauncherTests {

namespace {

using namespace std::chrono_literals;
using Kind = NodeLauncher::Stopped::Kind;

// Generous where a wait ends as soon as its process does; short where the wait must run out.
const NodeLauncher::Limits limits{.launcherEnd = 30s, .settle = 50ms, .stopWait = 30s, .killWait = 30s};
// The 300ms stopWait runs out on a process that ignores SIGTERM, and the 1s launcherEnd reappears
// as "1초" in an expected message. The killWait stays long because SIGKILL cannot be ignored, so
// that wait ends with the process.
const NodeLauncher::Limits impatient{.launcherEnd = 1s, .settle = 50ms, .stopWait = 300ms, .killWait = 30s};

class NodeLauncherState : public ::testing::Test {
protected:
    NodeLauncherState() { std::filesystem::create_directories(state); }

    std::filesystem::path pidFile() const { return state / "node.pid"; }
    void record(const std::string& text) const { test::writeFile(pidFile(), text); }

    // A program that runs until killed under the given file name, as a recorded node would; when it
    // ignores SIGTERM it never stops when asked.
    std::unique_ptr<Process> running(const std::string& name, bool ignoresStop = false) const {
        // The launcher has to tell a node by the file the process runs, so the sleep program is
        // copied under the wanted name instead of being started from /bin.
        const auto program = home / "bin" / name;
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        // With -c, the first argument after the script becomes $0, here the copied program. The
        // exec keeps the process id, so the pid of the started shell is also that of the copy, and
        // an ignored signal stays ignored across exec.
        const std::string script = std::string(ignoresStop ? "trap '' TERM; " : "") + "exec \"$0\" 60";
        auto process =
            Process::start({.executable = "/bin/sh", .arguments = {"-c", script, program.string()}});
        EXPECT_TRUE(process);
        // Until the shell has replaced itself, the process still runs the shell.
        const auto exe = "/proc/" + (*process)->pid().text() + "/exe";
        std::error_code error;
        // Polls every 10ms, for about 10 seconds at most. The error_code overload keeps a failed
        // read from throwing, so it merely counts as not ready yet.
        for (int check = 0; check < 1000 && std::filesystem::read_symlink(exe, error) != program; ++check)
            std::this_thread::sleep_for(10ms);
        return std::move(*process);
    }

    // Must be declared before the members below, whose initializers build their paths from it.
    test::TemporaryFolder home;
    std::filesystem::path state = home / "state" / "Vantle Node";
    // PIDFILE is there for the shell scripts that play the launcher: they write the id to it, and
    // it is the same path as pidFile().
    NodeLauncher::Environment environment{
        {"HOME", home.path().string()},
        {"XDG_STATE_HOME", (home / "state").string()},
        {"PIDFILE", (home / "state" / "Vantle Node" / "node.pid").string()}};
};

} // namespace

TEST(NodeLauncher, ARecordIsOneProcessIdBetweenBlanks) {
    // The last two rows guard against overflow: 2147483648 is one above the largest signed 32-bit
    // id, and 4294967295 would wrap to -1 in one.
    const std::pair<std::string_view, std::optional<ProcessID>> cases[] = {
        {"1234", ProcessID(1234)},
        {"1234\r\n", ProcessID(1234)},
        {" \t42\n", ProcessID(42)},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"12 34", std::nullopt},
        {"+5", std::nullopt},
        {"0x10", std::nullopt},
        // Zero and negative ids would signal whole groups of processes.
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"4294967295", std::nullopt},
        {"2147483648", std::nullopt},
    };
    for (const auto& [text, pid] : cases)
        EXPECT_EQ(NodeLauncher::parsePID(text), pid) << text;
}

TEST_F(NodeLauncherState, TheRecordedNodeStopsWhenAsked) {
    const auto node = running("vantle-node");
    // The line ending checks that stopping accepts the same blanks around the id as parsePID does.
    record(node->pid().text() + "\r\n");

    EXPECT_EQ(NodeLauncher::stopInstalledNode(environment, limits),
              (NodeLauncher::Stopped{Kind::stopped, node->pid()}));
    EXPECT_TRUE(test::processGone(node->pid()));
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    // Stopping again is harmless: the record went with the node, so the result is the empty
    // Stopped.
    EXPECT_EQ(NodeLauncher::stopInstalledNode(environment, limits), NodeLauncher::Stopped{});
}

TEST_F(NodeLauncherState, ANodeThatIgnoresTheStopRequestIsKilled) {
    const auto node = running("vantle-node", true);
    record(node->pid().text());

    // SIGTERM has no effect here, so the 300ms stopWait must pass before the launcher turns to the
    // kill that the result reports.
    EXPECT_EQ(NodeLauncher::stopInstalledNode(environment, impatient),
              (NodeLauncher::Stopped{Kind::killed, node->pid()}));
    EXPECT_TRUE(test::processGone(node->pid()));
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

TEST_F(NodeLauncherState, AnIdThatAnotherProgramTookOverIsLeftRunningAndForgotten) {
    // The same binary as in the tests above, differing only in its file name, so the name alone
    // must save it from being stopped.
    const auto other = running("sleep");
    record(other->pid().text());

    EXPECT_EQ(NodeLauncher::stopInstalledNode(environment, limits), NodeLauncher::Stopped{});
    EXPECT_FALSE(test::processGone(other->pid()));
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

TEST_F(NodeLauncherState, RecordsThatNameNoRunningNodeStopNothing) {
    // Waiting for the process before its id is recorded makes sure that the record names one that
    // has already ended.
    ProcessID ended;
    {
        auto process = Process::start({.executable = "/bin/true"});
        ASSERT_TRUE(process);
        ended = (*process)->pid();
        (*process)->wait();
    }
    // Text that is no id stays on disk, while the record of an ended process is removed. The order
    // counts: the first row needs the folder without a record, and the last overwrites the one
    // that the second leaves behind.
    const std::tuple<std::string, std::optional<std::string>, bool> cases[] = {
        // record, then whether it is kept
        {"no record", std::nullopt, false},
        {"not a number", "abc", true},
        {"an ended process", ended.text(), false},
    };
    for (const auto& [what, text, kept] : cases) {
        SCOPED_TRACE(what);
        if (text)
            record(*text);
        EXPECT_EQ(NodeLauncher::stopInstalledNode(environment, limits), NodeLauncher::Stopped{});
        EXPECT_EQ(std::filesystem::exists(pidFile()), kept);
    }
}

TEST_F(NodeLauncherState, StartingNowWaitsForTheLauncherAndChecksTheNodeItRecorded) {
    // Goes through runValue so that startNow gets a quoted command line, as it would from a login
    // entry, and has to split it back into words.
    const auto started = [this](const std::string& script, const NodeLauncher::Limits& waits = limits) {
        return NodeLauncher::startNow(WindowsStartup::runValue("/bin/sh", {"-c", script}, {}), environment,
                                      waits);
    };

    // The shell puts sleep in the background, records its id and exits with 0, so the launcher is
    // over while the node it recorded runs on.
    auto live = started("sleep 60 & echo $! > \"$PIDFILE\"");
    ASSERT_TRUE(live) << live.error().message;
    EXPECT_EQ(NodeLauncher::installedPID(environment), *live);
    EXPECT_FALSE(test::processGone(*live));
    ::kill(live->value(), SIGKILL);

    const std::tuple<std::string, NodeLauncher::Limits, std::string> failures[] = {
        {"exit 3", limits, "vantle-nodew가 노드를 띄우지 못했어요 (종료 코드 3)"},
        // The record of an earlier node is not taken for the new one's.
        {"exit 0", limits, "vantle-nodew가 노드를 띄우지 못했어요 (종료 코드 0)"},
        {"sleep 60", impatient, "vantle-nodew가 1초 안에 끝나지 않았어요"},
    };
    for (const auto& [script, waits, description] : failures) {
        // The test's own id belongs to a live process, so a launcher that exits with 0 without
        // writing a record would pass for a success if this one were believed.
        record(std::to_string(::getpid()));
        const auto failed = started(script, waits);
        ASSERT_FALSE(failed) << script;
        EXPECT_EQ(failed.error().message, description);
    }

    // The recorded process ends at once, and the shell's wait holds the launcher open until it
    // has, so the check afterwards cannot find it alive. The record outlives this failure, since
    // the expected message reads the id from it.
    const auto died = started("true & echo $! > \"$PIDFILE\"; wait");
    ASSERT_FALSE(died);
    EXPECT_EQ(died.error().message,
              "노드(PID " + NodeLauncher::installedPID(environment)->text() + ")가 켜지자마자 끝났어요");

    // The quote is never closed, so the command cannot be split into words and the message repeats
    // it as given.
    const auto unreadable = NodeLauncher::startNow("/bin/sh \"-c", environment, limits);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "로그인 실행 항목의 명령을 읽지 못했어요: /bin/sh \"-c");
}

// The test program has no node beside it, which stands for any node that cannot be started.
TEST_F(NodeLauncherState, ALauncherThatCannotStartTheNodeSaysSoInTheLog) {
    EXPECT_EQ(NodeLauncher::launchNode({"run", "--port", "7781"}, environment), 1);
    const std::string log = test::readFile(state / "node.log");
    EXPECT_NE(log.find(" ERROR 노드를 켜지 못했어요: posix_spawn("), std::string::npos) << log;
    // The closing newline lets the next entry start on a line of its own.
    EXPECT_TRUE(log.ends_with("\n")) << log;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

} // namespace vantle::NodeLauncherTests
