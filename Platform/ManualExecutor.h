#pragma once

#include "Platform/Executor.h"
#include "Platform/TimerQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vantle {

// An executor for tests: nothing runs until the test says so, and time is virtual, moving only
// when the test advances it.
class ManualExecutor final : public Executor {
public:
    // Virtual time starts well after the clock's epoch so that "some time ago" stays after it.
    explicit ManualExecutor(TimePoint start = TimePoint(std::chrono::hours(24)));
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;

    void post(Job job) override;
    TimerId postAt(TimePoint deadline, Job job) override;
    bool cancelTimer(TimerId id) override;
    TimePoint now() const override;

    // Runs posted jobs and timers due now until none is left, on the calling thread, waiting
    // for outside work to post back. Returns how many jobs ran.
    std::size_t runUntilIdle();
    // Moves virtual time forward, running each timer at its own deadline, in deadline order
    // (ties in the order they were set), with the jobs each one posts before the next.
    std::size_t advance(Duration duration);

protected:
    void outsideWorkStarted() override;
    void outsideWorkFinished() override;

private:
    Job takeRunnable(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    TimerQueue timers;
    TimePoint virtualNow;
    std::size_t outsideWork = 0;
};

} // namespace vantle
