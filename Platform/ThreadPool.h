#pragma once

#include "Platform/Executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vantle {

// A few threads for blocking work, such as files, that should not hold up an executor.
class ThreadPool {
public:
    explicit ThreadPool(std::size_t threadCount);
    // Runs what is still queued, then joins.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(Executor::Job job);

    // The process-wide pool that onPool uses.
    static ThreadPool& shared();

private:
    void work();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Executor::Job> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
};

} // namespace vantle
