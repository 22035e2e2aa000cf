/*
 * Checks how coroutine tasks pass on values and errors, start, and get freed. Recursive helpers
 * build chains of awaits that either finish at once or hop through a ManualExecutor at each level,
 * and the outcome lands in a list or flag owned by the test. Nothing spawned runs until the test
 * drives the executor.
 */
#include "Platform/ManualExecutor.h"
#include "Platform/ResumeOn.h"
#include "Platform/Runtime/ReportedErrors.h"
#include "Platform/Spawn.h"
#include "Platform/Task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace vantle::TaskTests {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

// Only depth 0 throws, so the error has to cross each awaiting level above it, and the addition
// after the await is never reached.
Task<int> failAt(int depth, bool suspendFirst, ManualExecutor* executor) {
    if (suspendFirst)
        co_await resumeOn(*executor);
    if (depth == 0)
        throw std::runtime_error("failed at the bottom");
    int below = co_await failAt(depth - 1, suspendFirst, executor);
    co_return below + 1;
}

// Adds its own depth to the sum from below: depth 4 gives 0 + 1 + 2 + 3 + 4 = 10.
Task<int> sumTo(int depth, bool suspendFirst, ManualExecutor* executor) {
    if (suspendFirst)
        co_await resumeOn(*executor);
    if (depth == 0)
        co_return 0;
    int below = co_await sumTo(depth - 1, suspendFirst, executor);
    co_return below + depth;
}

// Takes the task by value so that this coroutine's frame owns it across suspensions. Errors become
// text here, so they do not end the spawned task as unhandled.
Task<void> store(Task<int> task, std::vector<std::string>* seen) {
    try {
        int value = co_await std::move(task);
        seen->push_back("value " + std::to_string(value));
    } catch (const std::exception& error) {
        seen->push_back(std::string("error ") + error.what());
    }
}

// Results and errors travel through nested tasks alike whether each level finishes at once or
// after a suspension.
TEST(TaskTests, ValuesAndErrorsPropagateThroughNestedTasks) {
    for (bool suspendFirst : {false, true}) {
        SCOPED_TRACE(suspendFirst ? "suspending" : "synchronous");
        ManualExecutor executor;
        std::vector<std::string> seen;
        spawn(executor, store(sumTo(4, suspendFirst, &executor), &seen));
        spawn(executor, store(failAt(3, suspendFirst, &executor), &seen));
        executor.runUntilIdle();
        // Order is left open because the tasks interleave when suspending: the sum needs five hops
        // (depths 4 to 0) and the failure only four.
        EXPECT_THAT(seen, UnorderedElementsAre("value 10", "error failed at the bottom"));
    }
}

Task<void> catchMidway(std::vector<std::string>* seen) {
    // The null executor is never dereferenced, since no level suspends first. Awaiting settled()
    // does not throw; the error comes out at take().
    Outcome<int> settled = co_await failAt(2, false, nullptr).settled();
    try {
        settled.take();
    } catch (const std::runtime_error& error) {
        seen->push_back(std::string("settled ") + error.what());
    }
    std::unique_ptr<int> moved =
        co_await []() -> Task<std::unique_ptr<int>> { co_return std::make_unique<int>(7); }();
    seen->push_back("move-only " + std::to_string(*moved));
}

TEST(TaskTests, SettledHandsTheErrorOverAndMoveOnlyResultsWork) {
    ManualExecutor executor;
    std::vector<std::string> seen;
    spawn(executor, catchMidway(&seen));
    executor.runUntilIdle();
    EXPECT_THAT(seen, ElementsAre("settled failed at the bottom", "move-only 7"));
}

Task<void> markRan(bool* ran) {
    *ran = true;
    // This statement is what makes the function a coroutine, so its body waits to be started.
    co_return;
}

TEST(TaskTests, SpawnPostsTheFirstStepAndNeverRunsInline) {
    ManualExecutor executor;
    bool ran = false;
    spawn(executor, markRan(&ran));
    EXPECT_FALSE(ran);
    executor.runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST(TaskTests, ADetachedTaskThatFailsIsReported) {
    ReportedErrors errors;
    ManualExecutor executor;
    // The throw happens after two hops, inside runUntilIdle, when no awaiter is left to receive
    // it.
    spawn(executor, failAt(1, true, &executor));
    executor.runUntilIdle();
    EXPECT_THAT(errors.all(), ElementsAre(HasSubstr("failed at the bottom")));
}

TEST(TaskTests, TasksNeverStartedOrNeverResumedAreFreed) {
    bool ran = false;
    { Task<void> neverAwaited = markRan(&ran); }
    EXPECT_FALSE(ran);
    {
        // A spawned task whose executor goes away before running it is freed with it.
        ManualExecutor executor;
        spawn(executor, markRan(&ran));
    }
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace vantle::TaskTests
