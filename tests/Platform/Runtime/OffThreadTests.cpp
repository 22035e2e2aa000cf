/*
 * Checks work that leaves its executor, through offThread or onPool, and comes back to it with a
 * value or an exception. Thread IDs taken before, during and after the work show where each part
 * ran. The last two tests are about lifetime: neither running a manual executor until idle nor
 * destroying a thread executor may leave such work behind.
 */
#include "Platform/Blocking.h"
#include "Platform/ManualExecutor.h"
#include "Platform/OffThread.h"
#include "Platform/Spawn.h"
#include "Platform/ThreadExecutor.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace vantle::OffThreadTests {
namespace {

using namespace std::chrono_literals;

struct Threads {
    std::thread::id workedOn;
    std::thread::id resumedOn;
    std::thread::id executor;
};

Task<Threads> noteThreads(ThreadExecutor* executor, bool pool) {
    Threads threads;
    // Taken before the first await, while the coroutine is still on the executor's thread, as the
    // ID to compare the other two with.
    threads.executor = std::this_thread::get_id();
    auto work = [] { return std::this_thread::get_id(); };
    if (pool) {
        std::thread::id workedOn = co_await onPool(*executor, work);
        threads.workedOn = workedOn;
    } else {
        std::thread::id workedOn = co_await offThread(*executor, work);
        threads.workedOn = workedOn;
    }
    threads.resumedOn = std::this_thread::get_id();
    co_return threads;
}

Task<void> failElsewhere(ThreadExecutor* executor, bool pool) {
    // The return type is spelled out because a lambda that only throws would otherwise return
    // void, and the path for work with a value would go untested.
    auto work = []() -> int { throw std::runtime_error("no such file"); };
    if (pool)
        co_await onPool(*executor, work);
    else
        co_await offThread(*executor, work);
}

TEST(OffThreadTests, WorkRunsElsewhereAndTheTaskResumesOnItsExecutorWithTheResultOrError) {
    ThreadExecutor executor;
    for (bool pool : {false, true}) {
        SCOPED_TRACE(pool ? "onPool" : "offThread");
        Threads threads = blocking(executor, noteThreads(&executor, pool));
        EXPECT_NE(threads.workedOn, threads.executor);
        EXPECT_EQ(threads.resumedOn, threads.executor);
        EXPECT_THROW(blocking(executor, failElsewhere(&executor, pool)), std::runtime_error);
    }
}

// The sleep keeps the work away long enough for the executor to run out of jobs. The result is
// written after the await, so a 5 proves that the task was resumed and not just that the work
// ended.
Task<void> slowly(Executor* executor, int* result) {
    auto work = [] {
        std::this_thread::sleep_for(20ms);
        return 5;
    };
    int value = co_await offThread(*executor, work);
    *result = value;
}

TEST(OffThreadTests, RunUntilIdleWaitsForOffThreadWorkToPostBack) {
    ManualExecutor executor;
    int result = 0;
    spawn(executor, slowly(&executor, &result));
    // The queue is empty while the work sleeps, so this call has to wait for work still out and
    // then run the resumed task.
    executor.runUntilIdle();
    EXPECT_EQ(result, 5);
}

TEST(OffThreadTests, AThreadExecutorOutlivesOffThreadWorkStartedBeforeItsEnd) {
    // Declared outside the block because the task writes to it while the executor is being
    // destroyed. The block ends right after the spawn, so reading 5 afterwards means that the
    // destructor waited for the work and ran the rest of the task.
    int result = 0;
    {
        ThreadExecutor executor;
        spawn(executor, slowly(&executor, &result));
    }
    EXPECT_EQ(result, 5);
}

} // namespace
} // namespace vantle::OffThreadTests
