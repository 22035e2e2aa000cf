/*
 * Checks that a sleep ends at its deadline or on cancellation, whichever comes first, and that
 * cancel callbacks fire once. Most sleeps run on a ManualExecutor, whose clock moves only when a
 * test advances it, so elapsed times are compared exactly; one uses a real thread.
 */
#include "Platform/Blocking.h"
#include "Platform/CancelToken.h"
#include "Platform/ManualExecutor.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "Platform/ThreadExecutor.h"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace vantle::SleepTests {
namespace {

using namespace std::chrono_literals;

// The optional stays empty until the sleep returns, which lets a test tell "still asleep" from
// "woke after 0 s".
Task<void> sleepAndNote(ManualExecutor* executor, Executor::Duration duration, CancelToken token,
                        std::optional<Executor::Duration>* wokeAfter) {
    const auto start = executor->now();
    co_await sleep(*executor, duration, token);
    *wokeAfter = executor->now() - start;
}

TEST(SleepTests, WakesAtItsDeadlineInVirtualTime) {
    ManualExecutor executor;
    std::optional<Executor::Duration> wokeAfter;
    spawn(executor, sleepAndNote(&executor, 10s, CancelToken(), &wokeAfter));
    // One millisecond short of the 10 s deadline, so the next 1 ms step pins the exact moment of
    // waking.
    executor.advance(9999ms);
    EXPECT_FALSE(wokeAfter);
    executor.advance(1ms);
    EXPECT_EQ(wokeAfter, 10s);
}

TEST(SleepTests, ACancelledSleepEndsEarlyWithoutError) {
    ManualExecutor executor;
    CancelToken token;
    std::optional<Executor::Duration> wokeAfter;
    spawn(executor, sleepAndNote(&executor, 10s, token, &wokeAfter));
    executor.advance(3s);
    EXPECT_FALSE(wokeAfter);

    token.cancel();
    // Running until idle resumes the sleeper without moving the clock, hence 3 s rather than 10 s.
    executor.runUntilIdle();
    EXPECT_EQ(wokeAfter, 3s);

    // Its timer went with it: nothing runs at the old deadline.
    EXPECT_EQ(executor.advance(10s), 0u);
}

TEST(SleepTests, ASleepWithAnAlreadyCancelledTokenDoesNotWait) {
    ManualExecutor executor;
    CancelToken token;
    token.cancel();
    std::optional<Executor::Duration> wokeAfter;
    spawn(executor, sleepAndNote(&executor, 10s, token, &wokeAfter));
    executor.runUntilIdle();
    EXPECT_EQ(wokeAfter, 0s);
}

Task<bool> sleepOnThread(ThreadExecutor* executor, CancelToken token, std::atomic<bool>* sleeping) {
    // Set before the sleep starts, so the cancel may land just before it or during it; both must
    // end the hour's wait.
    sleeping->store(true);
    co_await sleep(*executor, 1h, token);
    co_return token.isCancelled();
}

TEST(SleepTests, ACancelFromAnotherThreadWakesASleepOnAThreadExecutor) {
    ThreadExecutor executor;
    CancelToken token;
    std::atomic<bool> sleeping = false;
    std::thread canceller([&] {
        while (!sleeping.load())
            std::this_thread::yield();
        token.cancel();
    });
    EXPECT_TRUE(blocking(executor, sleepOnThread(&executor, token, &sleeping)));
    canceller.join();
}

TEST(CancelTokenTests, CallbacksRunOnceForEveryCopyAndOnlyWhileRegistered) {
    CancelToken token;
    CancelToken copy = token;
    int early = 0;
    int dropped = 0;
    auto registration = copy.onCancel([&] { ++early; });
    {
        // The registration ends with this block, so the cancel below must not reach its callback.
        auto gone = token.onCancel([&] { ++dropped; });
    }

    EXPECT_FALSE(copy.isCancelled());
    token.cancel();
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_EQ(early, 1);
    EXPECT_EQ(dropped, 0);

    int late = 0;
    // Registering on a token that is already cancelled runs the callback at once.
    auto afterwards = copy.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

} // namespace
} // namespace vantle::SleepTests
