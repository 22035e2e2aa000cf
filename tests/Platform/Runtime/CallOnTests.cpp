/*
 * Checks that a coroutine can await a task on another executor and then continue on its own, with
 * either the value or the exception. The same round trip runs once on real threads and once on
 * manual executors, where each hop has to be driven by hand. The awaited task checks where it
 * runs, and the caller notes where it resumed.
 */
#include "Platform/Blocking.h"
#include "Platform/CallOn.h"
#include "Platform/ManualExecutor.h"
#include "Platform/Spawn.h"
#include "Platform/ThreadExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vantle::CallOnTests {
namespace {

using testing::ElementsAre;

Task<int> answerOn(Executor* there, bool fail) {
    if (!there->isCurrent())
        throw std::logic_error("ran on the wrong executor");
    if (fail)
        throw std::runtime_error("refused");
    co_return 42;
}

// Makes two calls in a row, the second of which throws, so both ways back are covered. Each entry
// is written after the await and so tells where the coroutine resumed.
Task<std::vector<std::string>> callThereAndBack(Executor* home, Executor* there) {
    std::vector<std::string> seen;
    int answer = co_await callOn(*there, answerOn(there, false));
    seen.push_back("answer " + std::to_string(answer) + (home->isCurrent() ? " at home" : " away"));
    try {
        co_await callOn(*there, answerOn(there, true));
    } catch (const std::exception& error) {
        seen.push_back(std::string(error.what()) + (home->isCurrent() ? " at home" : " away"));
    }
    co_return seen;
}

TEST(CallOnTests, RunsThereAndResumesAtHomeWithTheResultOrError) {
    ThreadExecutor home;
    ThreadExecutor there;
    EXPECT_THAT(blocking(home, callThereAndBack(&home, &there)),
                ElementsAre("answer 42 at home", "refused at home"));
}

// Fills the caller's vector only once the whole task is done; until then it stays empty, even
// after the first answer has arrived.
Task<void> collect(Task<std::vector<std::string>> task, std::vector<std::string>* seen) {
    std::vector<std::string> result = co_await std::move(task);
    *seen = std::move(result);
}

TEST(CallOnTests, HopsOneStepAtATimeBetweenManualExecutors) {
    ManualExecutor home;
    ManualExecutor there;
    std::vector<std::string> seen;
    spawn(home, collect(callThereAndBack(&home, &there), &seen));
    // Five turns in all: home starts the first call, there answers, home notes the answer and
    // starts the second call, there throws, and home notes the error and finishes. Neither
    // executor runs the other's jobs, so leaving out a turn would leave the vector empty.
    home.runUntilIdle();
    there.runUntilIdle();
    EXPECT_TRUE(seen.empty());
    home.runUntilIdle();
    there.runUntilIdle();
    home.runUntilIdle();
    EXPECT_THAT(seen, ElementsAre("answer 42 at home", "refused at home"));
}

TEST(CallOnTests, NeedsACallerOnAnExecutor) {
    ManualExecutor there;
    // The test body runs on no executor, so there is nowhere to resume. The refusal comes from the
    // call itself, before anything is awaited.
    EXPECT_THROW((void)callOn(there, answerOn(&there, false)), std::logic_error);
}

} // namespace
} // namespace vantle::CallOnTests
