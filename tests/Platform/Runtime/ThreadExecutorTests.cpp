/*
 * Exercises an executor that owns a thread: posting order, timers, and shutdown. The tests write
 * plain variables from the executor's thread and read them only after a future or join() has
 * ordered the two threads. Shutdown is stop() followed by join(), after which new work is refused.
 */
#include "Platform/Blocking.h"
#include "Platform/Spawn.h"
#include "Platform/ThreadExecutor.h"

#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace vantle::ThreadExecutorTests {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

TEST(ThreadExecutorTests, RunsPostsInOrderOnItsOwnThread) {
    ThreadExecutor executor;
    std::vector<int> ran;
    std::promise<std::thread::id> runner;
    for (int index = 0; index < 100; ++index)
        executor.post([&ran, index] { ran.push_back(index); });
    executor.post([&] {
        EXPECT_TRUE(executor.isCurrent());
        runner.set_value(std::this_thread::get_id());
    });

    // The last post fulfils this promise, so once get() returns the hundred earlier writes to the
    // vector are finished and visible here.
    EXPECT_NE(runner.get_future().get(), std::this_thread::get_id());
    EXPECT_EQ(ran.size(), 100u);
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
    EXPECT_FALSE(executor.isCurrent());
}

TEST(ThreadExecutorTests, TimersRunInDeadlineOrderAndCancelledOnesNever) {
    ThreadExecutor executor;
    std::vector<int> ran;
    std::promise<void> last;
    // The executor's thread waits until every timer is set and one cancelled, however late this
    // thread gets to it on a busy machine.
    std::promise<void> set;
    executor.post([allSet = set.get_future()] { allSet.wait(); });
    const auto base = executor.now();
    executor.postAt(base + 30ms, [&] {
        ran.push_back(30);
        last.set_value();
    });
    executor.postAt(base + 10ms, [&] { ran.push_back(10); });
    auto cancelled = executor.postAt(base + 15ms, [&] { ran.push_back(15); });
    auto fired = executor.postAt(base + 20ms, [&] { ran.push_back(20); });
    // Already due when set, so it runs first although it was added last.
    executor.postAt(base - 1ms, [&] { ran.push_back(0); });

    // Must come before the executor's thread is released, or the 15 ms timer could fire first and
    // the cancel would return false.
    EXPECT_TRUE(executor.cancelTimer(cancelled));
    set.set_value();
    last.get_future().get();

    EXPECT_THAT(ran, ElementsAre(0, 10, 20, 30));
    EXPECT_FALSE(executor.cancelTimer(fired));
}

TEST(ThreadExecutorTests, StopWaitsForOutsideWorkToPostBack) {
    ThreadExecutor executor;
    bool resultRan = false;
    executor.postAfter(1h, [] { ADD_FAILURE() << "a timer not yet due at the end must be dropped"; });
    // The capture is evaluated on this thread before the worker starts, so stop() below cannot run
    // ahead of the registration of the outside work.
    std::thread worker([&resultRan, work = executor.beginOutsideWork()]() mutable {
        std::this_thread::sleep_for(20ms);
        work.post([&resultRan] { resultRan = true; });
    });
    executor.stop();
    // Returns only after the worker's post has run, but does not wait for the one-hour timer.
    executor.join();
    EXPECT_TRUE(resultRan);
    worker.join();
}

Task<int> never(bool* ran) {
    *ran = true;
    co_return 1;
}

TEST(ThreadExecutorTests, WorkPostedAfterTheEndIsDroppedAndFreed) {
    ThreadExecutor executor;
    executor.stop();
    executor.join();
    bool ran = false;
    spawn(executor, never(&ran));
    // Zero stands for no timer, as the executor has ended.
    EXPECT_EQ(executor.postAfter(1ms, [&] { ran = true; }), 0u);
    // Throws instead of waiting for a result that could never come.
    EXPECT_THROW(blocking(executor, never(&ran)), std::runtime_error);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace vantle::ThreadExecutorTests
