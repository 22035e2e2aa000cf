#include "Platform/ManualExecutor.h"
#include "Support/ProcessProbe.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/Hosting/PTYProcess.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace vantle::PTYProcessTests {

namespace {

using namespace std::chrono_literals;

// What a child printed and how it ended, for waiting on from the test's thread.
struct Transcript {
    std::mutex lock;
    std::condition_variable changed;
    std::string output;
    std::optional<int> exitCode;
    std::chrono::steady_clock::time_point exitedAt;

    void attach(PTYProcess& process) {
        process.onOutput = [this](std::string_view bytes) {
            std::lock_guard guard(lock);
            output.append(bytes);
            changed.notify_all();
        };
        process.onExit = [this](int code) {
            std::lock_guard guard(lock);
            exitCode = code;
            exitedAt = std::chrono::steady_clock::now();
            changed.notify_all();
        };
    }

    // The limits only end a hung test: a busy machine may take seconds for what takes milliseconds.
    bool waitForText(std::string_view text, std::chrono::milliseconds limit = 30s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return output.find(text) != std::string::npos; });
    }

    // Whether `text` comes after `marker`: a prompt after a command's output, for instance.
    bool waitForTextAfter(std::string_view marker, std::string_view text) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 30s, [&] {
            const auto at = output.find(marker);
            return at != std::string::npos && output.find(text, at + marker.size()) != std::string::npos;
        });
    }

    std::optional<int> waitForExit(std::chrono::milliseconds limit = 30s) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, limit, [&] { return exitCode.has_value(); });
        return exitCode;
    }

    // The rest of the first line that follows `marker`, once that line has ended.
    std::optional<std::string> waitForLineAfter(std::string_view marker) {
        std::unique_lock guard(lock);
        const auto lineEnd = [&] {
            const auto at = output.find(marker);
            return at == std::string::npos ? std::string::npos : output.find("\r\n", at);
        };
        if (!changed.wait_for(guard, 30s, [&] { return lineEnd() != std::string::npos; }))
            return std::nullopt;
        const auto start = output.find(marker) + marker.size();
        return output.substr(start, lineEnd() - start);
    }

    std::string text() {
        std::lock_guard guard(lock);
        return output;
    }
};

struct Child {
    std::shared_ptr<PTYProcess> process;
    Transcript transcript;

    explicit Child(std::vector<std::string> command, std::map<std::string, std::string> environment = {},
                   PTYProcess::AfterExit afterExit = PTYProcess::defaultAfterExit)
        : process(PTYProcess::create(80, 24, PTYProcess::defaultBufferLimit, afterExit)) {
        transcript.attach(*process);
        const std::string executable = command.front();
        command.erase(command.begin());
        environment.emplace("PATH", "/usr/bin:/bin");
        process->start(executable, command, environment, "/");
    }

    ~Child() {
        process->terminate(0ms);
        transcript.waitForExit();
    }
};

std::vector<std::string> dash(const std::string& script) {
    return {"/bin/dash", "-c", script};
}

// An interactive bash with job control, as a user's shell runs in a terminal.
std::vector<std::string> interactiveBash() {
    return {"/bin/bash", "--norc", "--noprofile", "-i"};
}

// Whether `parent` has a child that runs `program`: one past its exec, whatever it was forked as.
bool hasChildRunning(ProcessID parent, const std::string& program) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state parent ..."; the name may hold spaces and parentheses.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream after(line.substr(close + 1));
        std::string state;
        std::int32_t parentOf = 0;
        after >> state >> parentOf;
        if (ProcessID(parentOf) == parent && line.substr(open + 1, close - open - 1) == program)
            return true;
    }
    return false;
}

bool becomesTrue(const std::function<bool()>& condition) {
    const auto giveUpAt = std::chrono::steady_clock::now() + 30s;
    while (!condition() && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(10ms);
    return condition();
}

ProcessID numberAfter(const std::string& text, const std::string& marker) {
    const auto at = text.find(marker);
    return at == std::string::npos ? ProcessID() : ProcessID(std::stoi(text.substr(at + marker.size())));
}

} // namespace

TEST(PTYProcess, ReportsTheExitCodeAfterAllOutputWasRead) {
    Child child(dash("i=0; while [ $i -lt 2000 ]; do echo line$i; i=$((i+1)); done; exit 7"));
    ASSERT_EQ(child.transcript.waitForExit(), 7);
    EXPECT_NE(child.transcript.text().find("line1999\r\n"), std::string::npos);
    EXPECT_NE(child.process->recentOutput().find("line1999\r\n"), std::string::npos);
    EXPECT_EQ(child.process->pid(), std::nullopt);
}

TEST(PTYProcess, RunsAnInteractiveShell) {
    for (const auto& shell : {interactiveBash(), std::vector<std::string>{"/bin/dash", "-i"}}) {
        SCOPED_TRACE(shell.front());
        Child child(shell, {{"PS1", "$ "}});
        ASSERT_TRUE(child.transcript.waitForText("$ "));
        child.process->send("echo $((6*7))\r");
        EXPECT_TRUE(child.transcript.waitForText("42\r\n"));

        // Ctrl-C reaches the job in front, not the shell.
        child.process->send("sleep 30\r");
        const ProcessID shellPid = child.process->pid().value();
        ASSERT_TRUE(becomesTrue([&] { return hasChildRunning(shellPid, "sleep"); }));
        child.process->send("\x03");
        child.process->send("echo status=$?\r");
        EXPECT_TRUE(child.transcript.waitForText("status=130"));

        // A new size reaches the shell's terminal between two commands. Only once the prompt is back:
        // after each command bash reads the window size and sets it again, so a resize that lands
        // between the two calls is undone by the shell itself.
        ASSERT_TRUE(child.transcript.waitForTextAfter("status=130", "$ "));
        child.process->resize(100, 30);
        child.process->send("stty size\r");
        EXPECT_TRUE(child.transcript.waitForText("30 100\r\n"));

        child.process->send("exit 5\r");
        EXPECT_EQ(child.transcript.waitForExit(), 5);
    }
}

TEST(PTYProcess, ResizeIsClampedAndReachesTheProgram) {
    Child child(dash("trap 'stty size; exit 3' WINCH; echo ready; while :; do sleep 0.05; done"));
    ASSERT_TRUE(child.transcript.waitForText("ready"));
    child.process->resize(10, 1000);
    EXPECT_EQ(child.process->size(), (TerminalSize{20, 200}));
    EXPECT_TRUE(child.transcript.waitForText("200 20\r\n"));
    EXPECT_EQ(child.transcript.waitForExit(), 3);
}

TEST(PTYProcess, ARedrawNarrowsForAMomentButKeepsASizeSetMeanwhile) {
    struct Case {
        const char* name;
        std::optional<TerminalSize> setMeanwhile;
        TerminalSize after;
    };
    const Case cases[] = {
        {"nothing set meanwhile", std::nullopt, {120, 40}},
        // A device attaches and at once sends its own size, before the moment is over.
        {"a device's size", TerminalSize{100, 30}, {100, 30}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ManualExecutor executor;
        const auto process = PTYProcess::create(120, 40);
        process->redraw(executor, 80ms);
        EXPECT_EQ(process->size(), (TerminalSize{119, 40}));
        if (test.setMeanwhile)
            process->resize(test.setMeanwhile->cols, test.setMeanwhile->rows);
        executor.advance(80ms);
        EXPECT_EQ(process->size(), test.after);
    }
}

TEST(PTYProcess, AnswersTerminalQueriesWithoutADevice) {
    Child child(dash("stty raw -echo; printf '\\033[c'; dd bs=1 count=7 2>/dev/null | od -An -c"));
    EXPECT_TRUE(child.transcript.waitForText("?   1   ;   2   c"));
    EXPECT_EQ(child.transcript.waitForExit(), 0);
}

TEST(PTYProcess, InputArrivesWholeAndInOrder) {
    test::TemporaryFolder folder;
    const auto file = folder / "typed";
    std::string typed;
    for (int i = 0; typed.size() < 200 * 1024; ++i)
        typed += "chunk " + std::to_string(i) + " 한글\n";
    Child child(
        dash("stty raw -echo; echo ready; head -c " + std::to_string(typed.size()) + " > " + file.string()));
    ASSERT_TRUE(child.transcript.waitForText("ready"));
    for (std::size_t at = 0; at < typed.size(); at += 700)
        child.process->send(typed.substr(at, 700));
    ASSERT_EQ(child.transcript.waitForExit(), 0);
    EXPECT_EQ(test::readFile(file), typed);
    // After the end, input goes nowhere.
    child.process->send("late");
}

// A program that does not read its input holds up the terminal's writer: what is sent meanwhile waits in the
// node, up to the input limit, and the rest is dropped whole, line by line here, instead of piling up.
TEST(PTYProcess, InputWaitingForAProgramThatDoesNotReadIsBounded) {
    test::TemporaryFolder folder;
    const auto go = folder / "go", kept = folder / "kept";
    constexpr std::size_t limit = 64 * 1024;
    const std::string line = std::string(1023, 'x') + "\n";
    constexpr int lines = 4096; // 4 MiB, far more than the limit and all the terminal itself holds
    auto process =
        PTYProcess::create(80, 24, PTYProcess::defaultBufferLimit, PTYProcess::defaultAfterExit, limit);
    Transcript transcript;
    transcript.attach(*process);
    process->start("/bin/dash",
                   {"-c", "stty raw -echo; echo ready; while [ ! -e " + go.string() +
                              " ]; do sleep 0.01; done; sed '/^end$/q' > " + kept.string()},
                   {{"PATH", "/usr/bin:/bin"}}, "/");
    ASSERT_TRUE(transcript.waitForText("ready"));
    for (int i = 0; i < lines; ++i)
        process->send(line);
    test::writeFile(go, "");
    // The end is dropped too while the input waiting is still at the limit, so it is sent until it goes.
    EXPECT_TRUE(becomesTrue([&] {
        process->send("end\n");
        return transcript.waitForExit(10ms).has_value();
    }));

    const std::string read = test::readFile(kept);
    const auto linesRead = static_cast<std::size_t>(std::ranges::count(read, '\n')) - 1;
    EXPECT_GT(linesRead, 0U);
    EXPECT_LT(linesRead, lines / 2U);
    EXPECT_EQ(read.size(), linesRead * line.size() + 4) << "every line kept is whole";
    EXPECT_TRUE(read.ends_with("end\n"));
    process->terminate(0ms);
    transcript.waitForExit();
}

// The child's last output waits in the terminal while the reader is still busy with what came before
// (on a loaded machine its thread may not run for a while): the terminal is not quiet then, however long
// the reader takes, and the output is read before the terminal hangs up.
TEST(PTYProcess, OutputLeftWaitingAtTheEndIsReadHoweverLongTheReaderTakes) {
    // A quiet time far below how long the reader is held up, and a limit far above it.
    auto process = PTYProcess::create(80, 24, PTYProcess::defaultBufferLimit, {1ms, 30s});
    Transcript transcript;
    transcript.attach(*process);
    std::promise<void> holding, released;
    process->onOutput = [&, record = std::move(process->onOutput), first = true,
                         release = released.get_future().share()](std::string_view bytes) mutable {
        if (std::exchange(first, false)) {
            holding.set_value();
            release.wait();
        }
        record(bytes);
    };
    process->start("/bin/dash", {"-c", "echo first; read go; echo last"}, {}, "/");
    holding.get_future().wait();
    const ProcessID child = process->pid().value();
    process->send("go\r");
    // Not an assertion: the reader must be let go however the test ends.
    EXPECT_TRUE(test::processEnds(child));
    // Many times the quiet time after the end, in which a watch that took the reader's stillness for the
    // terminal's would hang up; a busier machine only makes this test less likely to catch that.
    std::this_thread::sleep_for(300ms);
    released.set_value();

    ASSERT_EQ(transcript.waitForExit(), 0);
    EXPECT_NE(transcript.text().find("last\r\n"), std::string::npos) << transcript.text();
}

TEST(PTYProcess, OutputThatKeepsComingAfterTheEndIsReadUpToALimit) {
    struct Case {
        int ticks; // 20 ms apart at the least
        PTYProcess::AfterExit afterExit;
        bool endRead;
    };
    // The first job's pauses stay below its quiet time however busy the machine; the second job goes on
    // for half a minute, long past its limit.
    for (const Case& test : {Case{20, {10s, 30s}, true}, Case{1500, PTYProcess::defaultAfterExit, false}}) {
        SCOPED_TRACE(test.ticks);
        // A job of its own group, which the terminal's hang-up at the leader's end does not reach. It
        // waits between ticks without starting a program, so that its output comes steadily.
        Child child({"/bin/bash", "-c",
                     "set -m; (exec 3< <(exec sleep 60 </dev/null 2>/dev/null); for i in {1.." +
                         std::to_string(test.ticks) +
                         "}; do echo tick$i; read -t 0.02 -u 3; done; echo end) & echo job=$!; exit 0"},
                    {}, test.afterExit);
        ASSERT_EQ(child.transcript.waitForExit(), 0);
        EXPECT_EQ(child.transcript.text().find("end") != std::string::npos, test.endRead);
        EXPECT_TRUE(test::processEnds(numberAfter(child.transcript.text(), "job=")));
    }
}

TEST(PTYProcess, EndsWhatTheChildLeftRunning) {
    Child child(interactiveBash(), {{"PS1", "$ "}});
    ASSERT_TRUE(child.transcript.waitForText("$ "));
    // Job control puts the job in a group of its own, in the shell's session.
    child.process->send("sleep 1000 & echo job=$!\r");
    const auto job = child.transcript.waitForLineAfter("\r\njob=");
    ASSERT_TRUE(job);
    const ProcessID grandchild(std::stoi(*job));
    ASSERT_GT(grandchild.value(), 0);
    EXPECT_FALSE(test::processGone(grandchild));
    child.process->send("exit 0\r");
    ASSERT_TRUE(child.transcript.waitForExit().has_value());
    EXPECT_TRUE(test::processEnds(grandchild));
}

TEST(PTYProcess, TerminateHangsUpAndKillsAfterTheGrace) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string typed; // a command that runs `sleep` in front when the terminal hangs up
        std::chrono::milliseconds grace;
        std::chrono::milliseconds atLeast;
    };
    // The shell's grace is far longer than any wait here: it ends at the hang-up or the test fails. A
    // hang-up that reaches bash just as it settles at its prompt may go unheeded until the next key (a
    // busy machine showed it); one that comes while a job runs in front ends the job and then the shell.
    const std::vector<Case> table{
        {"a shell ends at the hang-up", interactiveBash(), "sleep 60\r", 60s, 0ms},
        {"a child deaf to hang-ups is killed",
         dash("trap '' HUP TERM; echo ready; while :; do sleep 0.05; done"), "", 400ms, 400ms},
    };
    for (const Case& test : table) {
        SCOPED_TRACE(test.name);
        Child child(test.command, {{"PS1", "ready"}});
        ASSERT_TRUE(child.transcript.waitForText("ready"));
        const ProcessID pid = child.process->pid().value();
        if (!test.typed.empty()) {
            child.process->send(test.typed);
            ASSERT_TRUE(becomesTrue([&] { return hasChildRunning(pid, "sleep"); }));
        }
        const auto asked = std::chrono::steady_clock::now();
        child.process->terminate(test.grace);
        ASSERT_EQ(child.transcript.waitForExit(), 1);
        const auto took = child.transcript.exitedAt - asked;
        EXPECT_GE(took, test.atLeast);
        EXPECT_LT(took, test.atLeast + 20s);
        EXPECT_TRUE(test::processGone(pid));
        // Once ended, terminating again does nothing.
        child.process->terminate(0ms);
    }
}

TEST(PTYProcess, AChildThatCannotStartIsReportedAsEnded) {
    auto process = PTYProcess::create(80, 24);
    std::promise<int> ended;
    process->onExit = [&](int code) { ended.set_value(code); };
    process->send("dropped");
    process->start("/nonexistent/program", {}, {}, "/");
    auto code = ended.get_future();
    ASSERT_EQ(code.wait_for(30s), std::future_status::ready);
    EXPECT_NE(code.get(), 0);
    EXPECT_EQ(process->pid(), std::nullopt);
    process->terminate(0ms);
}

TEST(PTYProcess, TheScreenShowsTheOutput) {
    Child child(dash("printf 'first\\nsecond\\n'; exit 0"));
    ASSERT_EQ(child.transcript.waitForExit(), 0);
    const auto lines = child.process->screenLines();
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], "second");
}

} // namespace vantle::PTYProcessTests
