#pragma once

#include <chrono>
#include <utility>

namespace vantle::test {

// Runs a child under a short time limit that is meant to end it, once the child has got going (written
// what the test looks at). Starting a child can take longer than a short limit on a busy machine, so a
// run whose child had not got going yet is made again under twice the limit; after four doublings the
// last run stands, whatever it shows. `run(limit)` makes one run; `gotGoing(result)` tells whether its
// child got going. Returns the last result and the limit it ran under.
template <class Run, class GotGoing>
auto runWithGrowingLimit(std::chrono::milliseconds limit, Run run, GotGoing gotGoing) {
    auto result = run(limit);
    for (int doubling = 0; doubling < 4 && !gotGoing(result); ++doubling) {
        limit *= 2;
        result = run(limit);
    }
    return std::pair{std::move(result), limit};
}

} // namespace vantle::test
