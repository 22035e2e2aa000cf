/*
 * Covers a node's life from construction through start to stop, and its ticker, which nudges
 * silent sessions by resizing their terminal for a moment. Time mostly belongs to the fixture's
 * executor and moves only when a test advances it, so seconds of ticking pass at once. Real shells
 * and sockets run on real time and are awaited with eventually before that clock is moved. The
 * ticker begins with start, and stop must end it.
 */
#include "Core/FolderTrustPrompt.h"
#include "NodeFixture.h"
#include "Platform/Socket.h"
#include "Support/Eventually.h"

namespace vantle::NodeTests {

namespace {

using namespace std::chrono_literals;
using test::NodeFixture;

} // namespace

TEST(Node, ConstructionStartsNothingAndMakesAHookTokenPerRun) {
    NodeFixture fixture;
    // Zero means construction queued no work on the executor; the ticker comes only with start.
    EXPECT_EQ(fixture.executor.runUntilIdle(), 0u);
    EXPECT_TRUE(std::filesystem::exists(fixture.node->paths.identityFile()));
    EXPECT_EQ(fixture.node->hookToken.size(), 43u);
    EXPECT_EQ(fixture.node->files.maxReadBytes(), 64U * 1024 * 1024);

    // Both nodes are alive at once with separate fixtures, so equal tokens would mean the token is
    // fixed rather than made anew.
    NodeFixture other;
    EXPECT_NE(other.node->hookToken, fixture.node->hookToken);
}

TEST(Node, ThisMachineReachesTheNodeOnTheAddressItListensOn) {
    // A node bound to one address is not reachable on loopback; one on every interface is.
    EXPECT_EQ(Node::Configuration::localAddressFor("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(Node::Configuration::localAddressFor("0.0.0.0"), "127.0.0.1");
    EXPECT_EQ(Node::Configuration::localAddressFor("192.168.0.7"), "192.168.0.7");
}

TEST(Node, KeepsTheStoredIdentityAndRefusesToStartWhenItCannotBeRead) {
    NodeFixture fixture;
    NodePaths paths = fixture.node->paths;
    // A second node over the same folder must take up the stored identity instead of making one.
    auto again = Node::create(fixture.executor, paths, {});
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->identity(), fixture.node->identity());

    std::filesystem::remove(paths.identityFile());
    // A folder in the file's place exists but cannot be read as a file. That differs from a
    // missing file, which a first run simply creates; making a new identity here would silently
    // replace the old one.
    std::filesystem::create_directory(paths.identityFile());
    EXPECT_FALSE(Node::create(fixture.executor, paths, {}));
}

TEST(Node, NudgesASilentSessionEveryThreeSecondsWithinItsFirstMinute) {
    NodeFixture fixture;
    const auto host = fixture.addSession();
    fixture.run(fixture.node->start(7780));

    std::vector<int> nudgedAt;
    // Runs ten seconds past the minute to show that the nudges stop. They fall on seconds 2, 5, 8
    // and so on up to 59, twenty in all.
    for (int second = 1; second <= 70; ++second) {
        const auto before = host->lastNudge;
        fixture.executor.advance(1s);
        if (host->lastNudge != before) {
            nudgedAt.push_back(second);
            // One column narrower until the hold is over, then back.
            EXPECT_EQ(host->pty->size().cols, 79);
            fixture.executor.advance(SessionHost::nudgeHold);
            EXPECT_EQ(host->pty->size().cols, 80);
            // The hold has used part of the next second; this advances the rest, and the extra
            // increment counts it. A nudge at 2 thus leaves the clock at 3, and the loop goes on
            // with 4.
            fixture.executor.advance(1s - SessionHost::nudgeHold);
            ++second;
        }
    }
    std::vector<int> expected;
    for (int second = 2; second <= 60; second += 3)
        expected.push_back(second);
    EXPECT_EQ(nudgedAt, expected);
}

// Each session lacks a different condition for the nudge, and all run under the same ticker for
// ten seconds, long enough for nudges at 2, 5 and 8.
TEST(Node, LeavesSessionsAloneThatNeedNoNudge) {
    NodeFixture fixture;
    const auto reported = fixture.addSession();
    // A status line shows that claude has already reported, so the session is no longer silent.
    reported->core.apply(StatusLineInfo{});
    const auto failed = fixture.addSession();
    failed->core.failLaunch("없어요");
    const auto withoutProcess = fixture.addSession();
    withoutProcess->pty.reset();
    // Twenty columns is the lower limit: this session is nudged, yet its width cannot shrink.
    const auto narrowest = fixture.addSession(20);

    fixture.run(fixture.node->start(7780));
    fixture.executor.advance(10s);
    EXPECT_FALSE(reported->lastNudge);
    EXPECT_FALSE(failed->lastNudge);
    EXPECT_FALSE(withoutProcess->lastNudge);
    // At the narrowest width the redraw can only restore the size.
    EXPECT_TRUE(narrowest->lastNudge);
    EXPECT_EQ(narrowest->pty->size().cols, 20);
}

TEST(Node, NeverNudgesASessionShowingTheTrustDialog) {
    NodeFixture fixture;
    const auto host = fixture.addSession();
    // A real process prints the dialog, since the node reads it from the terminal's screen. The
    // sleep keeps the process running, so the missing nudge is due to the dialog and not to a dead
    // process.
    host->pty->start(
        "/bin/sh",
        {"-c", "printf ' \\342\\235\\257 No, exit\\r\\n   Yes, I trust this folder\\r\\n'; exec sleep 30"},
        {}, "/");
    const auto showsDialog = [&] { return FolderTrustPrompt::detect(host->pty->screenLines()).has_value(); };
    // The dialog must be on the screen before the ticker starts. Otherwise a nudge could come
    // first and the test would fail by chance.
    ASSERT_TRUE(test::eventually(showsDialog));

    fixture.run(fixture.node->start(7780));
    // Within these twenty seconds a silent session without the dialog would have been nudged
    // several times.
    fixture.executor.advance(20s);
    EXPECT_FALSE(host->lastNudge);
}

TEST(Node, StopEndsTheTickerAnswersHeldHooksAndRemovesTheHookSettings) {
    NodeFixture fixture;
    const auto host = fixture.addSession();
    // Port 0 lets the system pick a free port, which the client then asks for, so parallel test
    // runs do not collide.
    const auto listener = Socket::listen("127.0.0.1", 0, 4);
    const auto client = Socket::connect("127.0.0.1", listener->localPort());
    // Puts the server's end of a real connection among the host's held hooks, as if claude were
    // waiting for an answer; the client end stays with the test.
    host->held[UUID::random()] = std::make_shared<HTTPConnection>(listener->accept());

    fixture.run(fixture.node->start(7780));
    fixture.executor.advance(1s);
    // No process runs, so stop does not wait for one.
    fixture.run(fixture.node->stop());
    EXPECT_FALSE(std::filesystem::exists(fixture.node->paths.settingsDirectory));

    // Reads until no more bytes come, so reply holds the complete answer and not just its first
    // piece.
    std::string reply;
    while (auto bytes = client->read(4096))
        reply += *bytes;
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(reply.find("Content-Length: 0\r\n"), std::string::npos) << reply;
    // Nothing follows the blank line after the headers, which fits the content length of 0: the
    // waiting hook is let go without a decision.
    EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << reply;

    // Cleared so that only a nudge after stop could set it again. The 30 seconds still lie within
    // the first minute, when a running ticker would nudge.
    host->lastNudge.reset();
    fixture.executor.advance(30s);
    EXPECT_FALSE(host->lastNudge) << "the ticker still ran after stop";
}

TEST(Node, StopWaitsForSessionProcessesOnlyThreeSeconds) {
    NodeFixture fixture;
    const auto host = fixture.addSession();
    // Outlives the hang-up until the kill after the host's grace, which stop does not wait for.
    host->pty->start("/bin/sh", {"-c", "trap '' HUP TERM; echo ready; while :; do sleep 1; done"}, {}, "/");
    // Not before the shell has set its traps: a hang-up that comes first ends it at once.
    ASSERT_TRUE(
        test::eventually([&] { return host->pty->recentOutput().find("ready") != std::string::npos; }));

    bool stopped = false;
    // The coroutine takes node and flag as parameters, not captures: parameters are copied into
    // its own frame and stay valid across the wait, and the shared pointer keeps the node alive
    // meanwhile.
    auto stopping = [](std::shared_ptr<Node> node, bool* flag) -> Task<void> {
        co_await node->stop();
        *flag = true;
    };
    // Spawned rather than run to its end, because the test has to look at the node while stop is
    // still waiting.
    spawn(fixture.executor, stopping(fixture.node, &stopped));
    // The two steps close in on the three-second limit: at 2.9 s stop must still wait, at 3.1 s it
    // must have finished although the process lives on.
    fixture.executor.advance(2900ms);
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(host->pty->pid()) << "the process ended before the test could see stop wait for it";
    fixture.executor.advance(200ms);
    EXPECT_TRUE(stopped);

    // The shell ignores the hang-up; killed here, it does not outlive the test.
    host->pty->terminate(0ms);
    EXPECT_TRUE(test::eventually([&] { return !host->pty->pid(); }));
}

} // namespace vantle::NodeTests
