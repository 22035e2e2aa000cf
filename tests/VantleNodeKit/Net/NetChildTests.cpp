/*
 * Runs NetChild against a fake helper program that plays a script of steps, and checks what the
 * node sees of it: output as line events followed by one exit event and the end of the stream,
 * standard error as log lines, and no process left over. The script travels as JSON in an
 * environment variable. Tests either launch a child and drain its events or let runOnce block
 * until the helper has ended. The node log is shared by the whole process, so loggedDuring
 * redirects it around the calls being watched.
 */
#include "Platform/ManualExecutor.h"
#include "Platform/NodeLog.h"
#include "Platform/Spawn.h"
#include "Platform/Task.h"
#include "Platform/TextLines.h"
#include "Support/Eventually.h"
#include "Support/GrowingLimit.h"
#include "Support/ProcessProbe.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestsPath.h"
#include "VantleNodeKit/Net/NetChild.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace vantle::NetChildTests {

using Event = NetChild::Event;
using namespace std::chrono_literals;

namespace {

const std::string fakeHelper = test::testsPath("fakes/mesh-helper");

// The fake helper's environment, running these steps.
NetChild::Environment script(const nlohmann::json& steps) {
    return {{"MESH_HELPER_SCRIPT", steps.dump()}};
}

// Turns a failed launch into an exception, so the test ends with the system's message instead of
// using a child that does not exist.
std::shared_ptr<NetChild> launch(const nlohmann::json& steps, std::string label = "join") {
    auto child = NetChild::launch(fakeHelper, {}, script(steps), std::move(label));
    if (!child)
        throw std::runtime_error(child.error().message());
    return *child;
}

// Every event up to the end of the stream; a stream that stalls ends the list early.
std::vector<Event> allEvents(NetChild& child) {
    std::vector<Event> events;
    // An empty result means the end of the stream or 30 seconds of silence. A stall therefore
    // shows up as a list without its exit event.
    while (auto event = child.events().next(30s))
        events.push_back(std::move(*event));
    return events;
}

nlohmann::json lineJSON(const Event& event) {
    EXPECT_EQ(event.kind, Event::Kind::line);
    return nlohmann::json::parse(event.bytes);
}

// The "grandchild" step prints a line of JSON with the process id of what it started.
ProcessID grandchildIn(const Event& event) {
    return ProcessID(lineJSON(event).at("grandchild").get<std::int32_t>());
}

// The node log's lines written while `calls` run.
template <class Calls>
std::string loggedDuring(Calls calls) {
    // The folder lives until the function returns, by which time the log has been read into the
    // result.
    test::TemporaryFolder folder;
    auto file = LogFile::open(folder / "node.log");
    EXPECT_TRUE(file);
    // `calls` has to see its helper through to the end, or late lines would miss this file.
    NodeLog::use(*file);
    calls();
    NodeLog::use(nullptr);
    return test::readFile(folder / "node.log");
}

// A coroutine that takes pointers to the caller's variables, so these have to stay alive until it
// sets `done`. It ends at the first empty event, which is the end of the stream.
Task<void> collect(NetChild::Events* events, Executor* executor, std::vector<Event>* into,
                   bool* alwaysOnExecutor, bool* done) {
    for (;;) {
        std::optional<Event> event = co_await events->next(*executor);
        if (!event)
            break;
        *alwaysOnExecutor = *alwaysOnExecutor && executor->isCurrent();
        into->push_back(std::move(*event));
    }
    *done = true;
}

} // namespace

TEST(NetChild, OutputArrivesAsLinesInOrderThenTheExitThenTheEnd) {
    // More than one read of the pipe, less than one environment value may hold.
    const std::string longLine(100'000, 'x');
    struct Case {
        const char* name;
        // A list with one object for each step, such as {"out": "a\n"}; the library reads a braced
        // list of pairs that start with a string as an object.
        nlohmann::json steps;
        std::vector<Event> events;
    };
    // Only the line feed splits, so "\r" stays as a line of its own. A last line without a line
    // feed is delivered once the output ends, still ahead of the exit. "par" and "ts\n" arrive
    // 0.05 seconds apart and have to come out as one "parts".
    const Case cases[] = {
        {"two lines",
         {{{"out", "a\nb\n"}}, {{"exit", 0}}},
         {Event::line("a"), Event::line("b"), Event::exit(0)}},
        {"empty lines and a carriage return stay",
         {{{"out", "\n\r\n"}}, {{"out", "그 다음\n"}}, {{"exit", 3}}},
         {Event::line(""), Event::line("\r"), Event::line("그 다음"), Event::exit(3)}},
        {"an unterminated last line",
         {{{"out", "a\nno line feed"}}, {{"exit", 0}}},
         {Event::line("a"), Event::line("no line feed"), Event::exit(0)}},
        {"a line across many reads",
         {{{"out", longLine + "\ny\n"}}, {{"exit", 0}}},
         {Event::line(longLine), Event::line("y"), Event::exit(0)}},
        {"a line written in pieces",
         {{{"out", "par"}}, {{"sleep", 0.05}}, {{"out", "ts\n"}}, {{"exit", 0}}},
         {Event::line("parts"), Event::exit(0)}},
        {"nothing", {{{"exit", 7}}}, {Event::exit(7)}},
    };
    for (const Case& c : cases) {
        auto child = launch(c.steps);
        EXPECT_EQ(allEvents(*child), c.events) << c.name;
        // Ending on its own does not count as being stopped.
        EXPECT_FALSE(child->isStopping()) << c.name;
    }
}

TEST(NetChild, TheHelperGetsExactlyItsArgumentsAndEnvironmentAndAnInputPipe) {
    // The whole environment is compared below, so a variable inherited from the test process would
    // fail the test.
    const NetChild::Environment environment{
        {"MESH_HELPER_SCRIPT", nlohmann::json{{{"report", true}}, {{"exit", 0}}}.dump()},
        {"VANTLE_MESH_SECRET", std::string(64, 'a')}};
    const std::vector<std::string> arguments{"join",     "--dir",  "/data/net",     "--name",
                                             "kim-s-pc", "--json", "--parent-stdin"};
    auto child = NetChild::launch(fakeHelper, arguments, environment, "join");
    ASSERT_TRUE(child) << child.error().message();

    const std::vector<Event> events = allEvents(**child);
    ASSERT_EQ(events.size(), 2u);
    const nlohmann::json report = lineJSON(events[0]);
    EXPECT_EQ(report["argv"].get<std::vector<std::string>>(), arguments);
    EXPECT_EQ((report["env"].get<std::map<std::string, std::string>>()), environment);
    EXPECT_EQ(report["cwd"], std::filesystem::current_path().string());
    // A launched helper has a pipe as its input, unlike one started with runOnce, which reports
    // "other".
    EXPECT_EQ(report["input"], "pipe");
}

TEST(NetChild, AHelperThatCannotBeStartedIsAnErrorAndNoChild) {
    test::TemporaryFolder folder;
    // The second path exists but is a folder, which cannot be executed either.
    for (const std::string& helper : {(folder / "missing").string(), folder.path().string()}) {
        auto child = NetChild::launch(helper, {}, {}, "join");
        ASSERT_FALSE(child) << helper;
        EXPECT_NE(child.error().code, 0) << helper;
    }
}

TEST(NetChild, StopKillsAHelperThatIgnoresTerminationWithEverythingItStarted) {
    auto child =
        launch({{{"ignoreTerm", true}}, {{"grandchild", "group"}}, {{"waitInput", true}}}, "control");
    // The steps run in order, so the grandchild's line also shows that the helper is already
    // ignoring termination when the stop comes.
    const auto first = child->events().next(30s);
    ASSERT_TRUE(first);
    const ProcessID grandchild = grandchildIn(*first);

    // The grace is 60 seconds and the bound 30, so a stop that sat out its grace would fail.
    const auto stopStarted = std::chrono::steady_clock::now();
    child->stop(60s);
    // The wait ends when the helper is gone, not when the grace runs out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopStarted, 30s);
    EXPECT_TRUE(child->isStopping());
    // Ended by the node: status 1, as for a container killed with exit code 1.
    EXPECT_EQ(allEvents(*child), std::vector<Event>{Event::exit(1)});
    // The grandchild is no child of this process and cannot be waited for, so it is looked up by
    // its id.
    EXPECT_TRUE(test::processEnds(grandchild));
}

TEST(NetChild, AHelperThatEndsOnItsOwnTakesWhatItStartedWithIt) {
    auto child = launch({{{"grandchild", "group"}}, {{"out", "bye\n"}}, {{"exit", 4}}});
    const std::vector<Event> events = allEvents(*child);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], Event::line("bye"));
    EXPECT_EQ(events[2], Event::exit(4));
    EXPECT_TRUE(test::processEnds(grandchildIn(events[0])));

    // Stopping afterwards changes nothing and does not block.
    child->stop(60s);
    EXPECT_TRUE(child->isStopping());
    // Needs no waiting time, because the stream has already ended.
    EXPECT_EQ(child->events().next(0ms), std::nullopt);
}

// A grandchild in a session of its own is not reached when the group is ended, and it keeps the
// output pipe open. Waiting for the end of the output would hang here, so the exit has to come
// from the helper's own end.
TEST(NetChild, TheExitIsReportedEvenWhenAProcessThatLeftTheGroupHoldsTheOutputOpen) {
    auto child = launch({{{"grandchild", "session"}}, {{"out", "bye\n"}}, {{"exit", 5}}});
    const std::vector<Event> events = allEvents(*child);
    ASSERT_FALSE(events.empty());
    // Killed by hand below, because ending the helper's group does not reach it.
    const ProcessID escaped = grandchildIn(events[0]);
    ::kill(escaped.value(), SIGKILL);
    // The first event is compared with itself, since the process id in it differs from run to run.
    EXPECT_EQ(events, (std::vector<Event>{events[0], Event::line("bye"), Event::exit(5)}));
}

TEST(NetChild, StandardErrorGoesToTheLogTrimmedUnderTheLabelLeavingOutBlankAndLibraryLines) {
    // The log is read after the child's events are drained. "last words" has no line feed and must
    // be logged all the same.
    const std::string logged = loggedDuring([] {
        auto child = launch({{{"err", "  \r\n\t\n"}},
                             {{"err", "2026/01/01 Tailscale: magicsock chatter\n"}},
                             {{"err", "  제어 서버 준비됨  \r\n"}},
                             {{"out", "a\n"}},
                             {{"err", "last words"}},
                             {{"exit", 1}}},
                            "control");
        EXPECT_EQ(allEvents(*child), (std::vector<Event>{Event::line("a"), Event::exit(1)}));
    });
    EXPECT_NE(logged.find(" INFO vantle-net control: 제어 서버 준비됨\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" INFO vantle-net control: last words\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("chatter"), std::string::npos) << logged;
    // Two line feeds mean two log lines, so the blank line and the library's line left nothing
    // behind, not even an empty entry.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
}

TEST(NetChild, ErrorLinesAreTrimmedRepairedAndFiltered) {
    struct Case {
        std::string line;
        std::optional<std::string> logged;
    };
    // The library's name is matched in any case, as "TAILSCALE" shows. The byte FF cannot occur in
    // UTF-8 and becomes the replacement character. A line that is empty after trimming gives no
    // log entry.
    const Case cases[] = {
        {"  listening on :8443 \r", "listening on :8443"},
        {" \t\r", std::nullopt},
        {"", std::nullopt},
        {"wgengine: TAILSCALE up", std::nullopt},
        {"bad \xff byte", "bad \uFFFD byte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetChild::loggedErrorLine(c.line), c.logged) << c.line;
}

TEST(NetChild, EventsCanBeAwaitedOnAnExecutorAndResumeThere) {
    ManualExecutor executor;
    auto child = launch({{{"out", "one\n"}}, {{"sleep", 0.05}}, {{"out", "two\n"}}, {{"exit", 2}}});
    std::vector<Event> events;
    // Starts as true and is lowered by the first event that resumes elsewhere.
    bool onExecutor = true, done = false;
    spawn(executor, collect(&child->events(), &executor, &events, &onExecutor, &done));
    // The executor runs nothing by itself, so the second function keeps pumping it while the first
    // is polled.
    ASSERT_TRUE(test::eventually([&] { return done; }, [&] { executor.runUntilIdle(); }));
    EXPECT_TRUE(onExecutor);
    EXPECT_EQ(events, (std::vector<Event>{Event::line("one"), Event::line("two"), Event::exit(2)}));
}

TEST(NetChild, RunOnceReturnsTheStatusAndTheWholeOutputAndLogsStandardError) {
    std::optional<NetChild::OneShot> result;
    const std::string logged = loggedDuring([&] {
        result = NetChild::runOnce(fakeHelper, {"control", "invite", "--json"},
                                   script({{{"out", "\n{\"code\":\"vantle1.x\"}\n"}},
                                           {{"err", "  invite made \n tailscale noise\n"}},
                                           {{"report", true}},
                                           {{"exit", 2}}}));
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 2);
    const auto lines = TextLines::split(result->output);
    // The output starts with a line feed and ends with one, so splitting gives an empty line, the
    // code, the report and a last empty piece.
    ASSERT_EQ(lines.size(), 4u) << result->output;
    EXPECT_EQ(lines[1], "{\"code\":\"vantle1.x\"}");
    const nlohmann::json report = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(report["argv"], (nlohmann::json{"control", "invite", "--json"}));
    EXPECT_EQ(report["input"], "other");
    // Without a label the log line has just the program's name before the colon.
    EXPECT_NE(logged.find(" INFO vantle-net: invite made\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("noise"), std::string::npos) << logged;

    EXPECT_EQ(NetChild::runOnce(fakeHelper + ".missing", {}, {}), std::nullopt);
}

// The limit starts at one second and grows while the helper has printed nothing, since a slow
// machine may need longer to get as far as the grandchild's line. A run counts once there is
// output to read the process id from.
TEST(NetChild, RunOnceEndsAHelperThatNeverEndsWithWhatItStarted) {
    struct Run {
        std::optional<NetChild::OneShot> result;
        std::string logged;
    };
    const auto [outcome, limit] = test::runWithGrowingLimit(
        1s,
        [](std::chrono::milliseconds timeLimit) {
            Run run;
            run.logged = loggedDuring([&] {
                // Its standard input is the null device, so it goes on to sleep.
                run.result = NetChild::runOnce(fakeHelper, {"relay", "key"},
                                               script({{{"ignoreTerm", true}},
                                                       {{"grandchild", "group"}},
                                                       {{"waitInput", true}},
                                                       {{"sleep", 60}}}),
                                               timeLimit);
            });
            return run;
        },
        [](const Run& run) { return run.result && !run.result->output.empty(); });
    ASSERT_TRUE(outcome.result);
    // Ended by the node, so the status is 1, as after stop().
    EXPECT_EQ(outcome.result->status, 1);
    EXPECT_TRUE(test::processEnds(
        ProcessID(nlohmann::json::parse(outcome.result->output).at("grandchild").get<std::int32_t>())));
    // The message speaks of whole seconds, rounded up: a limit of 1500 milliseconds would be told
    // as 2.
    const std::string seconds = std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count());
    EXPECT_NE(
        outcome.logged.find(" ERROR vantle-net이 " + seconds + "초 안에 끝나지 않아 멈췄어요: relay key\n"),
        std::string::npos)
        << outcome.logged;
}

} // namespace vantle::NetChildTests
