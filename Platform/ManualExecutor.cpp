/*
 * Runs posted jobs and timers on the thread that calls runUntilIdle or advance, against a clock
 * that only advance moves. One mutex guards the queue, timers, clock and count of outside work. It
 * is released while a job runs, so that the job can post or cancel others.
 */
#include "Platform/ManualExecutor.h"

#include <cassert>
#include <stdexcept>

namespace vantle {

ManualExecutor::ManualExecutor(TimePoint start) : virtualNow(start) {}

void ManualExecutor::post(Job job) {
    assert(job);
    std::lock_guard lock(mutex);
    queue.push_back(std::move(job));
    wake.notify_one();
}

Executor::TimerId ManualExecutor::postAt(TimePoint deadline, Job job) {
    assert(job);
    std::lock_guard lock(mutex);
    return timers.add(deadline, std::move(job));
}

bool ManualExecutor::cancelTimer(TimerId id) {
    std::unique_lock lock(mutex);
    Job cancelled = timers.remove(id);
    // Unlocking first lets the cancelled job's captures be destroyed without the mutex held, so
    // their destructors may call this executor.
    lock.unlock();
    return static_cast<bool>(cancelled);
}

Executor::TimePoint ManualExecutor::now() const {
    std::lock_guard lock(mutex);
    return virtualNow;
}

std::size_t ManualExecutor::runUntilIdle() {
    if (current())
        throw std::logic_error("ManualExecutor::runUntilIdle called from inside a job");
    CurrentScope scope(this);
    std::size_t count = 0;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            job = takeRunnable(lock);
        }
        if (!job)
            return count;
        runGuarded(job);
        ++count;
    }
}

std::size_t ManualExecutor::advance(Duration duration) {
    std::size_t count = runUntilIdle();
    TimePoint target = now() + duration;
    for (;;) {
        std::unique_lock lock(mutex);
        auto next = timers.nextDeadline();
        if (!next || *next > target)
            break;
        // The maximum keeps the clock from going back: at 10 s, a timer set for 8 s runs at 10 s.
        virtualNow = std::max(virtualNow, *next);
        lock.unlock();
        count += runUntilIdle();
    }
    std::lock_guard lock(mutex);
    // Time ends on the target even after the last timer: advancing 5 s from 10 s runs a timer at
    // 12 s, then stops at 15 s.
    virtualNow = target;
    return count;
}

void ManualExecutor::outsideWorkStarted() {
    std::lock_guard lock(mutex);
    ++outsideWork;
}

void ManualExecutor::outsideWorkFinished() {
    std::lock_guard lock(mutex);
    --outsideWork;
    // A waiting run must wake even if nothing was posted, to see that the count has reached zero.
    wake.notify_one();
}

// The next job to run (posted ones first, then timers due now), waiting while only outside
// work can still bring one; an empty job when idle.
Executor::Job ManualExecutor::takeRunnable(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (!queue.empty()) {
            Job job = std::move(queue.front());
            queue.pop_front();
            return job;
        }
        if (Job due = timers.takeDue(virtualNow))
            return due;
        if (outsideWork == 0)
            return {};
        wake.wait(lock);
    }
}

} // namespace vantle
