/*
 * Runs jobs on one thread, fed by a queue and a set of timers under one mutex. Queued jobs go
 * before due timers, which are taken one at a time, and jobs run with the lock released, so they
 * can post more or cancel timers. After stop() the loop still works off the queue and the due
 * timers, and waits for the outside work count to reach zero before it ends.
 */
#include "Platform/ThreadExecutor.h"

#include <cassert>
#include <stdexcept>

namespace vantle {

ThreadExecutor::ThreadExecutor() : thread([this] { run(); }) {}

ThreadExecutor::~ThreadExecutor() {
    stop();
    join();
}

void ThreadExecutor::post(Job job) {
    assert(job);
    std::unique_lock lock(mutex);
    if (ended) {
        lock.unlock();
        return; // the job is destroyed unrun, outside the lock
    }
    queue.push_back(std::move(job));
    lock.unlock();
    wake.notify_one();
}

Executor::TimerId ThreadExecutor::postAt(TimePoint deadline, Job job) {
    assert(job);
    std::unique_lock lock(mutex);
    if (ended)
        return 0;
    // Compared before the timer is added. The thread sleeps until the earliest deadline, so it
    // needs waking only when this one comes sooner.
    bool earliest = !timers.nextDeadline() || deadline < *timers.nextDeadline();
    TimerId id = timers.add(deadline, std::move(job));
    lock.unlock();
    if (earliest)
        wake.notify_one();
    return id;
}

bool ThreadExecutor::cancelTimer(TimerId id) {
    std::unique_lock lock(mutex);
    // Holds the removed job past the unlock, so that it is destroyed outside the lock.
    Job cancelled = timers.remove(id);
    lock.unlock();
    return static_cast<bool>(cancelled);
}

void ThreadExecutor::stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    wake.notify_one();
}

void ThreadExecutor::join() {
    if (isCurrent())
        throw std::logic_error("ThreadExecutor::join called on its own thread");
    if (thread.joinable())
        thread.join();
}

void ThreadExecutor::outsideWorkStarted() {
    std::lock_guard lock(mutex);
    ++outsideWork;
}

void ThreadExecutor::outsideWorkFinished() {
    // Notified under the lock: once the count is zero the executor may be destroyed.
    std::lock_guard lock(mutex);
    if (--outsideWork == 0)
        wake.notify_one();
}

void ThreadExecutor::run() {
    CurrentScope scope(this);
    std::vector<Job> batch;
    std::unique_lock lock(mutex);
    for (;;) {
        if (!queue.empty()) {
            // Takes all queued jobs at once; the queue gets the emptied batch vector, whose
            // storage is used again.
            batch.swap(queue);
            lock.unlock();
            runBatch(batch);
            lock.lock();
            continue;
        }
        if (Job due = timers.takeDue(Clock::now())) {
            batch.push_back(std::move(due));
            lock.unlock();
            runBatch(batch);
            lock.lock();
            continue;
        }
        if (stopping && outsideWork == 0)
            break;
        if (auto next = timers.nextDeadline())
            wake.wait_until(lock, *next);
        else
            wake.wait(lock);
    }
    // Set under the same lock as the checks that ended the loop, so no job can enter a queue that
    // is no longer read.
    ended = true;
    // Moved out so that the dropped jobs are destroyed after the unlock.
    TimerQueue dropped = std::exchange(timers, {});
    lock.unlock();
}

void ThreadExecutor::runBatch(std::vector<Job>& batch) {
    for (Job& job : batch)
        runGuarded(job);
    batch.clear();
}

} // namespace vantle
