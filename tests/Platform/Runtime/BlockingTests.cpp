/*
 * Checks that blocking runs a task on a given executor while the calling thread waits, and hands
 * back the task's value or its exception. The task checks for itself that it runs on that
 * executor. A wait from the executor's own thread must be refused, since the thread would be
 * waiting for work only it can do.
 */
#include "Platform/Blocking.h"
#include "Platform/ThreadExecutor.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vantle::BlockingTests {
namespace {

Task<int> valueOrError(Executor* executor, bool fail) {
    if (!executor->isCurrent())
        throw std::logic_error("ran on the wrong thread");
    // invalid_argument derives from logic_error, so expecting the narrower type tells this failure
    // from the wrong-thread one above.
    if (fail)
        throw std::invalid_argument("bad input");
    co_return 7;
}

TEST(BlockingTests, ReturnsTheTaskResultOrRethrowsItsError) {
    ThreadExecutor executor;
    EXPECT_EQ(blocking(executor, valueOrError(&executor, false)), 7);
    EXPECT_THROW(blocking(executor, valueOrError(&executor, true)), std::invalid_argument);
}

TEST(BlockingTests, RefusesToWaitOnTheExecutorsOwnThread) {
    ThreadExecutor executor;
    std::promise<bool> refused;
    // The outcome travels through the promise, and get() below holds the test until this job has
    // run.
    executor.post([&] {
        try {
            blocking(executor, valueOrError(&executor, false));
            refused.set_value(false);
        } catch (const std::logic_error&) {
            refused.set_value(true);
        }
    });
    EXPECT_TRUE(refused.get_future().get());
}

} // namespace
} // namespace vantle::BlockingTests
