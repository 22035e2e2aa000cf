#include "VantleNodeKit/Transport/MemoryBurst.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantle::MemoryBurstTests {

namespace {

// One step of a holder: it holds bytes (positive), lets some go (negative) or drops all it holds (0).
struct Step {
    long bytes;
    bool ends = false; // whether the burst ends at this step
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

class MemoryBurstCases : public testing::TestWithParam<Case> {};

} // namespace

// The threshold is 100 bytes in every case.
TEST_P(MemoryBurstCases, EndsOnceWhatPassedTheThresholdIsAllLetGo) {
    MemoryBurst burst(100);
    std::size_t step = 0;
    for (const auto& [bytes, ends] : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        if (bytes > 0) {
            burst.hold(static_cast<std::size_t>(bytes));
            continue;
        }
        const bool ended =
            bytes < 0 ? burst.release(static_cast<std::size_t>(-bytes)) : burst.release(burst.held());
        EXPECT_EQ(ended, ends);
    }
    EXPECT_EQ(burst.held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, MemoryBurstCases,
    testing::Values(Case{"NeverPastTheThreshold", {{60}, {40}, {-60}, {-40}}},
                    Case{"PastItThenDrained", {{60}, {60}, {-60}, {-60, true}}},
                    Case{"DrainedInPartsEndsAtTheLastPart", {{150}, {-50}, {-50}, {-50, true}}},
                    Case{"HeldAgainBeforeDrainingEndsOnceOnly",
                         {{150}, {-100}, {30}, {-80, true}, {20}, {-20}}},
                    Case{"EachBurstEndsOnItsOwn", {{150}, {-150, true}, {120}, {-120, true}}},
                    Case{"DroppedWhole", {{80}, {80}, {0, true}}},
                    Case{"DroppedWholeWithoutABurst", {{80}, {0}}},
                    Case{"DroppingNothingEndsNothing", {{0}, {150}, {-150, true}, {0}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace vantle::MemoryBurstTests
