#include "Core/FolderTrustPrompt.h"
#include "Platform/ManualExecutor.h"
#include "Platform/Spawn.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Transport/Socket.h"

#include <gtest/gtest.h>

namespace vantle {

// The actor's tables, which the session operations fill in use.
struct NodeTestAccess {
    static std::map<UUID, std::shared_ptr<SessionHost>>& sessions(Node& node) { return node.sessions; }
};

namespace {

using namespace std::chrono_literals;

// A node on virtual time: its wall clock moves with the executor's.
struct NodeFixture {
    test::TemporaryFolder folder;
    ManualExecutor executor;
    const Executor::TimePoint startedAt = executor.now();
    const Node::Clock::time_point wallStart = Node::Clock::time_point(std::chrono::hours(24 * 365 * 56));
    std::shared_ptr<Node> node;

    NodeFixture() {
        NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
        std::filesystem::create_directories(paths.dataDirectory);
        std::filesystem::create_directories(paths.settingsDirectory);
        Node::Configuration configuration;
        configuration.fileRoots = {folder.path().string()};
        node = Node::create(executor, paths, configuration, [this] { return wallNow(); }).value();
    }

    // A ticker left sleeping would keep its frame past the executor.
    ~NodeFixture() {
        spawn(executor, node->stop());
        executor.advance(Node::exitWait + 1s);
    }

    Node::Clock::time_point wallNow() const {
        return wallStart + std::chrono::duration_cast<Node::Clock::duration>(executor.now() - startedAt);
    }

    void run(Task<void> task) {
        bool done = false;
        auto finishing = [](Task<void> inner, bool* flag) -> Task<void> {
            co_await std::move(inner);
            *flag = true;
        };
        spawn(executor, finishing(std::move(task), &done));
        executor.runUntilIdle();
        ASSERT_TRUE(done);
    }

    // A session whose program started at the current time, at the given size. The process is not
    // started: the node sees its screen and size, and nothing runs.
    std::shared_ptr<SessionHost> addSession(int cols = 80) {
        auto host = std::make_shared<SessionHost>(UUID::random(), executor);
        host->attach(PTYProcess::create(cols, 24), wallNow());
        NodeTestAccess::sessions(*node)[host->id] = host;
        return host;
    }
};

} // namespace

TEST(Node, ConstructionStartsNothingAndMakesAHookTokenPerRun) {
    NodeFixture fixture;
    EXPECT_EQ(fixture.executor.runUntilIdle(), 0u);
    EXPECT_TRUE(std::filesystem::exists(fixture.node->paths.identityFile()));
    EXPECT_EQ(fixture.node->hookToken.size(), 43u);
    EXPECT_EQ(fixture.node->files.maxReadBytes(), Node::fileReadLimit);

    NodeFixture other;
    EXPECT_NE(other.node->hookToken, fixture.node->hookToken);
}

TEST(Node, KeepsTheStoredIdentityAndRefusesToStartWhenItCannotBeRead) {
    NodeFixture fixture;
    NodePaths paths = fixture.node->paths;
    auto again = Node::create(fixture.executor, paths, {});
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->identity(), fixture.node->identity());

    std::filesystem::remove(paths.identityFile());
    std::filesystem::create_directory(paths.identityFile());
    EXPECT_FALSE(Node::create(fixture.executor, paths, {}));
}

TEST(Node, NudgesASilentSessionEveryThreeSecondsWithinItsFirstMinute) {
    NodeFixture fixture;
    const auto host = fixture.addSession();
    fixture.run(fixture.node->start(7780));

    std::vector<int> nudgedAt;
    for (int second = 1; second <= 70; ++second) {
        const auto before = host->lastNudge;
        fixture.executor.advance(1s);
        if (host->lastNudge != before) {
            nudgedAt.push_back(second);
            // One column narrower until the hold is over, then back.
            EXPECT_EQ(host->pty->size().cols, 79);
            fixture.executor.advance(SessionHost::nudgeHold);
            EXPECT_EQ(host->pty->size().cols, 80);
            fixture.executor.advance(1s - SessionHost::nudgeHold);
            ++second;
        }
    }
    std::vector<int> expected;
    for (int second = 2; second <= 60; second += 3)
        expected.push_back(second);
    EXPECT_EQ(nudgedAt, expected);
}

TEST(Node, LeavesSessionsAloneThatNeedNoNudge) {
    NodeFixture fixture;
    const auto reported = fixture.addSession();
    reported->core.apply(StatusLineInfo{});
    const auto failed = fixture.addSession();
    failed->core.failLaunch("없어요");
    const auto withoutProcess = fixture.addSession();
    withoutProcess->pty.reset();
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
    host->pty->start(
        "/bin/sh",
        {"-c", "printf ' \\342\\235\\257 No, exit\\r\\n   Yes, I trust this folder\\r\\n'; exec sleep 30"},
        {}, "/");
    const auto showsDialog = [&] { return FolderTrustPrompt::detect(host->pty->screenLines()).has_value(); };
    for (int wait = 0; wait < 1000 && !showsDialog(); ++wait)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(showsDialog());

    fixture.run(fixture.node->start(7780));
    fixture.executor.advance(20s);
    EXPECT_FALSE(host->lastNudge);
}

TEST(Node, StopEndsTheTickerAnswersHeldHooksAndRemovesTheHookSettings) {
    NodeFixture fixture;
    const auto host = fixture.addSession();
    const auto listener = Socket::listen("127.0.0.1", 0, 4);
    const auto client = Socket::connect("127.0.0.1", listener->localPort());
    host->held[UUID::random()] = std::make_shared<HTTPConnection>(listener->accept());

    fixture.run(fixture.node->start(7780));
    fixture.executor.advance(1s);
    // No process runs, so stop does not wait for one.
    fixture.run(fixture.node->stop());
    EXPECT_FALSE(std::filesystem::exists(fixture.node->paths.settingsDirectory));

    std::string reply;
    while (auto bytes = client->read(4096))
        reply += *bytes;
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(reply.find("Content-Length: 0\r\n"), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << reply;

    host->lastNudge.reset();
    fixture.executor.advance(30s);
    EXPECT_FALSE(host->lastNudge) << "the ticker still ran after stop";
}

TEST(Node, StopWaitsForSessionProcessesOnlyThreeSeconds) {
    NodeFixture fixture;
    const auto host = fixture.addSession();
    // Outlives the hang-up until the kill after the host's grace, which stop does not wait for.
    host->pty->start("/bin/sh", {"-c", "trap '' HUP TERM; while :; do sleep 1; done"}, {}, "/");
    for (int wait = 0; wait < 500 && !host->pty->pid(); ++wait)
        std::this_thread::sleep_for(10ms);

    bool stopped = false;
    auto stopping = [](std::shared_ptr<Node> node, bool* flag) -> Task<void> {
        co_await node->stop();
        *flag = true;
    };
    spawn(fixture.executor, stopping(fixture.node, &stopped));
    fixture.executor.advance(2900ms);
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(host->pty->pid()) << "the process ended before the test could see stop wait for it";
    fixture.executor.advance(200ms);
    EXPECT_TRUE(stopped);
}

} // namespace vantle
