#include "Support/LockProbe.h"
#include "VantleNodeKit/Transport/MemoryBurst.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace vantle::MemoryBurstTests {

namespace {

// One step of a holder: it holds bytes (positive), lets some go (negative) or drops all it holds (0).
struct Step {
    long bytes;
    bool ends = false; // whether the heap's last burst under way ends at this step
    int holder = 0;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

class MemoryBurstCases : public testing::TestWithParam<Case> {};

} // namespace

// The threshold is 100 bytes in every case; two holders share one heap.
TEST_P(MemoryBurstCases, EndsOnceWhatPassedTheThresholdIsAllLetGo) {
    MemoryBurst::Heap heap([] {});
    MemoryBurst holders[] = {MemoryBurst(100, heap), MemoryBurst(100, heap)};
    std::size_t step = 0;
    for (const auto& [bytes, ends, holder] : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        MemoryBurst& burst = holders[holder];
        if (bytes > 0) {
            burst.hold(static_cast<std::size_t>(bytes));
            continue;
        }
        const bool ended =
            bytes < 0 ? burst.release(static_cast<std::size_t>(-bytes)) : burst.release(burst.held());
        EXPECT_EQ(ended, ends);
    }
    for (const MemoryBurst& burst : holders)
        EXPECT_EQ(burst.held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, MemoryBurstCases,
    testing::Values(
        Case{"NeverPastTheThreshold", {{60}, {40}, {-60}, {-40}}},
        Case{"PastItThenDrained", {{60}, {60}, {-60}, {-60, true}}},
        Case{"DrainedInPartsEndsAtTheLastPart", {{150}, {-50}, {-50}, {-50, true}}},
        Case{"HeldAgainBeforeDrainingEndsOnceOnly", {{150}, {-100}, {30}, {-80, true}, {20}, {-20}}},
        Case{"EachBurstEndsOnItsOwn", {{150}, {-150, true}, {120}, {-120, true}}},
        Case{"DroppedWhole", {{80}, {80}, {0, true}}}, Case{"DroppedWholeWithoutABurst", {{80}, {0}}},
        Case{"DroppingNothingEndsNothing", {{0}, {150}, {-150, true}, {0}}},
        // Holders whose bursts overlap end them together, at the last of them.
        Case{"OverlappingBurstsEndAtTheLast", {{150}, {150, false, 1}, {0}, {0, true, 1}}},
        Case{"TheFirstToBeginMayEndLast", {{150}, {150, false, 1}, {0, false, 1}, {0, true}}},
        Case{"AHolderBelowTheThresholdKeepsNoBurstOpen", {{150}, {50, false, 1}, {0, true}, {0, false, 1}}},
        Case{"ABurstBegunAfterTheLastEndedEndsOnItsOwn", {{150}, {0, true}, {150, false, 1}, {0, true, 1}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Released under the lock that guards it, a holder whose burst was the heap's last gives the memory back
// once, after leaving the lock: a thread that needs the lock meanwhile does not wait for the return.
TEST(MemoryBurst, ReturnsMemoryOnceAfterLeavingTheHoldersLock) {
    std::mutex lock;
    test::LockProbe probe;
    std::vector<bool> lockFreeAtReturn;
    MemoryBurst::Heap heap(
        [&] { lockFreeAtReturn.push_back(probe.free([&] { std::lock_guard guard(lock); })); });
    MemoryBurst burst(100, heap);
    MemoryBurst other(100, heap);
    {
        std::lock_guard guard(lock);
        burst.hold(150);
        other.hold(150);
    }
    burst.release(100, lock);
    burst.release(50, lock);
    EXPECT_TRUE(lockFreeAtReturn.empty()); // the other holder's burst is still under way
    other.release(150, lock);
    EXPECT_EQ(lockFreeAtReturn, std::vector<bool>{true});
}

} // namespace vantle::MemoryBurstTests
