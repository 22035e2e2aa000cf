#include "Platform/OnceEvent.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace vantle::OnceEventTests {

using namespace std::chrono_literals;

TEST(OnceEvent, AWaitEndsWhenItHappensAndEveryLaterWaitAtOnce) {
    OnceEvent event;
    EXPECT_FALSE(event.waitFor(1ms));

    std::thread other([&] { event.happen(); });
    event.wait();
    other.join();

    EXPECT_TRUE(event.waitFor(0ms));
    event.wait();
}

// A waiter that went to sleep just before the other thread's happen, or just after, wakes all the same:
// the standard semaphore that this replaces left one asleep now and then on Windows. Many short rounds
// meet every order of the two; a lost wake-up hangs the test until CTest's limit.
TEST(OnceEvent, NoWaiterSleepsThroughItInManyRounds) {
    for (int round = 0; round < 2000; ++round) {
        OnceEvent event;
        std::thread other([&] { event.happen(); });
        event.wait();
        other.join();
    }
}

} // namespace vantle::OnceEventTests
