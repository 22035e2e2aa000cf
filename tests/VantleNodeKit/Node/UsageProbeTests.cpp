/*
 * Drives a UsageProbe with claude runs answered from a prepared list of outputs, and checks what
 * it keeps when a run falls short and what happens when it is dropped mid-run. The tests queue
 * runs with probe(), let the executor run until idle, then look at what the probe kept and how
 * often it announced a change. Time moves only when a test advances the executor, so check times
 * can be compared exactly.
 */
#include "FakeClaudeRunner.h"
#include "Platform/ManualExecutor.h"
#include "VantleNodeKit/Node/UsageProbe.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace vantle::UsageProbeTests {
namespace {

using namespace std::chrono_literals;
using namespace test;

// A usage probe on virtual time, its wall clock moving with the executor's, counting the reports it
// announces.
struct ProbeFixture {
    ManualExecutor executor;
    // Initialized from the executor, so it must be declared after it; wallNow() measures elapsed
    // time from here.
    const Executor::TimePoint startedAt = executor.now();
    const UsageProbe::Clock::time_point wallStart{std::chrono::hours(24 * 365 * 56)};
    std::shared_ptr<FakeClaudeRunner> runner;
    int announced = 0;
    std::shared_ptr<UsageProbe> probe;

    // Both callbacks hold this fixture's address, so a fixture has to stay where it was built.
    explicit ProbeFixture(std::vector<std::expected<CommandOutput, SystemError>> outputs)
        : runner(std::make_shared<FakeClaudeRunner>(std::move(outputs))),
          probe(UsageProbe::create(executor, {.runner = runner,
                                              .environment = {{"PATH", "/usr/bin"}},
                                              .now = [this] { return wallNow(); },
                                              .changed = [this] { ++announced; }})) {}

    UsageProbe::Clock::time_point wallNow() const {
        return wallStart +
               std::chrono::duration_cast<UsageProbe::Clock::duration>(executor.now() - startedAt);
    }
};

TEST(UsageProbe, WhatARunLacksLeavesWhatEarlierRunsFound) {
    // One output for each of the four runs: a complete one, then one without a result, one where
    // claude could not start and one that timed out.
    const std::vector<std::expected<CommandOutput, SystemError>> outputs{
        printed(initLine + usageLine),
        // No init line: the commands stay; no result: the usage stays and nothing is announced.
        printed("not json\n{\"type\":\"system\",\"subtype\":\"init\",\"slash_commands\":[]}\n"),
        std::unexpected(SystemError::ofKind("posix_spawn", std::errc::no_such_file_or_directory)),
        CommandOutput{.exitCode = 1, .standardOutput = "", .standardError = "", .timedOut = true},
    };
    ProbeFixture fixture(outputs);
    const UUID workspace = UUID::random();
    fixture.probe->probe(workspace, "/opt/claude/bin/claude", "/tmp");
    fixture.executor.runUntilIdle();
    const auto usage = fixture.probe->usage();
    const auto checkedAt = fixture.probe->checkedAt();
    ASSERT_TRUE(usage);
    EXPECT_EQ(checkedAt, fixture.wallNow());
    EXPECT_EQ(fixture.announced, 1);

    // Moves wallNow() 10 seconds past the first check, so a later run that wrongly renewed the
    // check time would show up below.
    fixture.executor.advance(10s);
    for (int run = 0; run < 3; ++run)
        fixture.probe->probe(workspace, "/opt/claude/bin/claude", "/tmp");
    fixture.executor.runUntilIdle();

    // All four ran: neither the failed start nor the timeout holds up the runs queued behind it.
    EXPECT_EQ(fixture.runner->ran().size(), 4u);
    EXPECT_EQ(fixture.announced, 1);
    EXPECT_EQ(fixture.probe->usage(), usage);
    EXPECT_EQ(fixture.probe->checkedAt(), checkedAt);
    const ClaudeProbe* found = fixture.probe->commands(workspace);
    ASSERT_TRUE(found);
    EXPECT_NE(std::ranges::find(found->slashCommands, "review"), found->slashCommands.end());
}

// The node may let the probe go while claude runs: the probe goes at once, and neither what the run
// printed nor the runs still queued reach it.
TEST(UsageProbe, GoesWhileARunIsOut) {
    ProbeFixture fixture({printed(initLine + usageLine)});
    const std::weak_ptr<UsageProbe> owner = fixture.probe;
    bool goneWhileRunning = false;
    // Resets the fixture's pointer while the run is out; the weak pointer expires right there only
    // if the pending run holds no shared pointer of its own.
    fixture.runner->meanwhile = [&] {
        fixture.probe.reset();
        goneWhileRunning = owner.expired();
    };
    // Both calls must come before the executor runs, because the first run leaves fixture.probe
    // null.
    fixture.probe->probe(UUID::random(), "/opt/claude/bin/claude", "/tmp");
    fixture.probe->probe(UUID::random(), "/opt/claude/bin/claude", "/tmp");
    fixture.executor.runUntilIdle();

    EXPECT_TRUE(goneWhileRunning) << "a run that is out must not keep the probe alive";
    EXPECT_EQ(fixture.runner->ran().size(), 1u) << "the queued run starts for nobody";
    EXPECT_EQ(fixture.announced, 0);
}

} // namespace
} // namespace vantle::UsageProbeTests
