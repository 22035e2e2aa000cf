/*
 * Runs jobs that report through promises, to show when a job gets a new thread and when it gets a
 * waiting one. The count of idle threads is the only view the tests have of a thread's return to
 * waiting, so they poll it between steps.
 */
#include "VantleNodeKit/Transport/ConnectionThreads.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vantle::ConnectionThreadsTests {
namespace {

using namespace std::chrono_literals;

// Polls until the count of waiting threads is `expected`, within a bound that only ends a hung test.
bool idleBecomes(const ConnectionThreads& threads, std::size_t expected) {
    for (int i = 0; i < 15000; ++i) {
        if (threads.idle() == expected) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

} // namespace

TEST(ConnectionThreads, NeverQueuesAJobBehindABusyOne) {
    ConnectionThreads threads;
    std::promise<void> secondRan;
    std::promise<bool> firstSawSecond;
    // The first job holds its thread until the second has run. Were the second queued behind it,
    // the wait would end after 30 s and give false.
    ASSERT_TRUE(threads.run(
        [&] { firstSawSecond.set_value(secondRan.get_future().wait_for(30s) == std::future_status::ready); }));
    ASSERT_TRUE(threads.run([&] { secondRan.set_value(); }));
    EXPECT_TRUE(firstSawSecond.get_future().get());
}

TEST(ConnectionThreads, ReusesAWaitingThreadAndEndsWaitingThreadsOnStop) {
    ConnectionThreads threads;
    std::promise<std::thread::id> first;
    ASSERT_TRUE(threads.run([&] { first.set_value(std::this_thread::get_id()); }));
    std::thread::id firstThread = first.get_future().get();
    // The promise is set inside the job, before its thread is waiting again; without this poll the
    // second job could be given a new thread.
    ASSERT_TRUE(idleBecomes(threads, 1));

    std::promise<std::thread::id> second;
    ASSERT_TRUE(threads.run([&] { second.set_value(std::this_thread::get_id()); }));
    EXPECT_EQ(second.get_future().get(), firstThread);
    ASSERT_TRUE(idleBecomes(threads, 1));

    threads.stop();
    EXPECT_TRUE(idleBecomes(threads, 0));
}

} // namespace vantle::ConnectionThreadsTests
