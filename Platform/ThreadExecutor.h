#pragma once

#include "Platform/Executor.h"
#include "Platform/TimerQueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vantle {

// An executor with a thread of its own, a queue and timers.
class ThreadExecutor final : public Executor {
public:
    ThreadExecutor();
    // Stops and joins: must not be destroyed from its own thread.
    ~ThreadExecutor() override;
    ThreadExecutor(const ThreadExecutor&) = delete;
    ThreadExecutor& operator=(const ThreadExecutor&) = delete;

    void post(Job job) override;
    TimerId postAt(TimePoint deadline, Job job) override;
    bool cancelTimer(TimerId id) override;
    TimePoint now() const override { return Clock::now(); }

    // Asks the thread to end once nothing is queued and all outside work has posted back;
    // timers not yet due then are dropped, and so is whatever is posted after the end. Any thread.
    void stop();
    // Waits for the end that stop() asked for. Not from the executor's own thread.
    void join();

protected:
    void outsideWorkStarted() override;
    void outsideWorkFinished() override;

private:
    void run();
    void runBatch(std::vector<Job>& batch);

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Job> queue;
    TimerQueue timers;
    std::size_t outsideWork = 0;
    bool stopping = false;
    bool ended = false;
    std::thread thread;
};

} // namespace vantle
