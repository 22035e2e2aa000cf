/*
 * Checks an executor that runs jobs only when told to and whose clock moves only through advance.
 * Jobs and timers append to a list, so that one comparison proves order, time and number.
 * runUntilIdle runs what is due without moving the clock, while advance walks from deadline to
 * deadline and stops at the requested time.
 */
#include "Platform/ManualExecutor.h"
#include "Platform/Runtime/ReportedErrors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vantle::ManualExecutorTests {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(ManualExecutorTests, AdvanceRunsTimersAtTheirDeadlinesInDeadlineOrder) {
    ManualExecutor executor;
    const auto start = executor.now();
    std::vector<std::string> ran;
    // Makes a job that notes its name and the whole milliseconds since the start, read when it
    // runs, as in "a@10".
    auto record = [&](std::string name) {
        return [&ran, &executor, start, name] {
            ran.push_back(name + "@" + std::to_string((executor.now() - start) / 1ms));
        };
    };
    executor.postAfter(30ms, record("c"));
    executor.postAfter(10ms, record("a"));
    executor.postAfter(20ms, record("b1"));
    executor.postAfter(20ms, [&] {
        ran.push_back("b2");
        // Jobs a timer posts run at its time, before the next timer.
        executor.post(record("posted by b2"));
        // Set at 20 ms for 5 ms later, so it is due at 25 and has to run within the same advance,
        // ahead of "c" at 30.
        executor.postAfter(5ms, record("set by b2"));
    });
    executor.postAfter(40ms, record("beyond"));

    // No timer is due yet and idling does not skip ahead to one, so nothing runs.
    EXPECT_EQ(executor.runUntilIdle(), 0u);
    executor.advance(35ms);

    EXPECT_THAT(ran, ElementsAre("a@10", "b1@20", "b2", "posted by b2@20", "set by b2@25", "c@30"));
    EXPECT_EQ(executor.now() - start, 35ms);
    // Goes from 35 to exactly 40 ms: a timer whose deadline equals the new time runs.
    executor.advance(5ms);
    EXPECT_EQ(ran.back(), "beyond@40");
}

TEST(ManualExecutorTests, CancelTimerTellsWhetherTheTimerWasStillWaiting) {
    ManualExecutor executor;
    int fired = 0;
    auto kept = executor.postAfter(1ms, [&] { ++fired; });
    // Adds 100 rather than 1, so that a count of 1 proves which of the two timers ran.
    auto cancelled = executor.postAfter(1ms, [&] { fired += 100; });

    EXPECT_TRUE(executor.cancelTimer(cancelled));
    EXPECT_FALSE(executor.cancelTimer(cancelled));
    executor.advance(1ms);
    EXPECT_EQ(fired, 1);
    // A timer that has fired can no longer be cancelled, and neither can 0, which names no waiting
    // timer.
    EXPECT_FALSE(executor.cancelTimer(kept));
    EXPECT_FALSE(executor.cancelTimer(0));
}

TEST(ManualExecutorTests, RunUntilIdleRunsChainsOfPostsAndDueTimersAsCurrent) {
    ManualExecutor executor;
    std::vector<int> ran;
    executor.post([&] {
        EXPECT_TRUE(executor.isCurrent());
        ran.push_back(1);
        // Goes behind job 2, which is already queued, so the order is 1, 2, 3. The timer due now
        // runs after the queued jobs, and counts as the fourth one run.
        executor.post([&] { ran.push_back(3); });
        executor.postAt(executor.now(), [&] { ran.push_back(4); });
    });
    executor.post([&] { ran.push_back(2); });

    EXPECT_FALSE(executor.isCurrent());
    EXPECT_EQ(executor.runUntilIdle(), 4u);
    EXPECT_THAT(ran, ElementsAre(1, 2, 3, 4));
    EXPECT_FALSE(executor.isCurrent());
}

TEST(ManualExecutorTests, AJobThatThrowsIsReportedAndTheRestStillRun) {
    ReportedErrors errors;
    ManualExecutor executor;
    bool laterRan = false;
    // The exception must not leave runUntilIdle, or the job behind it would never run; it ends up
    // in the reported errors instead.
    executor.post([] { throw std::runtime_error("disk on fire"); });
    executor.post([&] { laterRan = true; });

    executor.runUntilIdle();

    EXPECT_TRUE(laterRan);
    EXPECT_THAT(errors.all(), ElementsAre(HasSubstr("disk on fire")));
}

} // namespace
} // namespace vantle::ManualExecutorTests
