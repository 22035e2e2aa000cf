/*
 * Runs jobs on a fixed number of threads that take them from one locked queue, oldest first.
 * Destruction wakes all the threads, which work off the queue before they are joined.
 */
#include "Platform/ThreadPool.h"

namespace vantle {

ThreadPool::ThreadPool(std::size_t threadCount) {
    threads.reserve(threadCount);
    for (std::size_t index = 0; index < threadCount; ++index)
        threads.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void ThreadPool::submit(Executor::Job job) {
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(job));
    }
    wake.notify_one();
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool(4);
    return pool;
}

void ThreadPool::work() {
    for (;;) {
        // Declared inside the loop, so a finished job is destroyed before the thread waits again.
        Executor::Job job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            // The wait ends with an empty queue only when the pool is stopping; jobs still queued
            // then are run first.
            if (queue.empty())
                return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        Executor::runGuarded(job);
    }
}

} // namespace vantle
