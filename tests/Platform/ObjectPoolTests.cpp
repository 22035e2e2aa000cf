/*
 * Checks that a pool makes an object only when none is free, and lends returned ones again, also
 * to other threads. A loan ends when the borrowed handle goes out of scope.
 */
#include "Platform/ObjectPool.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace vantle::ObjectPoolTests {

TEST(ObjectPool, LendsEachObjectToOneUseAtATimeAndKeepsItForTheNext) {
    // Counts the calls of the factory; an unchanged count later proves reuse.
    int made = 0;
    ObjectPool<int> pool([&] { return std::make_unique<int>(made++); });
    std::set<int*> lent;
    {
        const auto first = pool.borrow();
        const auto second = pool.borrow();
        EXPECT_NE(&*first, &*second);
        lent = {&*first, &*second};
    }
    EXPECT_EQ(made, 2);
    for (int use = 0; use < 3; ++use) {
        const auto again = pool.borrow();
        EXPECT_TRUE(lent.contains(&*again));
    }
    EXPECT_EQ(made, 2);
}

// The objects stay whole when the threads that used them end, and serve the threads after them.
TEST(ObjectPool, ObjectsOutliveTheThreadsThatUsedThem) {
    int made = 0;
    ObjectPool<std::string> pool([&] { return std::make_unique<std::string>("made " + std::to_string(made++)); });
    for (int round = 0; round < 20; ++round) {
        // Each thread is joined before the next starts, so loans do not overlap and one object
        // serves all twenty.
        std::thread([&] {
            const auto text = pool.borrow();
            EXPECT_EQ(*text, "made 0");
        }).join();
    }
    EXPECT_EQ(made, 1);
}

} // namespace vantle::ObjectPoolTests
