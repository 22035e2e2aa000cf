#pragma once

#include "Platform/DetachedTask.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace vantle {

namespace detail {

template <class T>
class BlockingWait {
public:
    void finish(Outcome<T> result) {
        std::lock_guard lock(mutex);
        outcome = std::move(result);
        finished.notify_one();
    }
    T take() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return outcome.ready(); });
        return outcome.take();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    Outcome<T> outcome;
};

// Owned by the coroutine frame: if the executor drops the task unrun, the waiter still hears.
template <class T>
class BlockingWaiter {
public:
    explicit BlockingWaiter(BlockingWait<T>* wait) : wait(wait) {}
    BlockingWaiter(BlockingWaiter&& other) noexcept : wait(std::exchange(other.wait, nullptr)) {}
    BlockingWaiter& operator=(BlockingWaiter&&) = delete;
    ~BlockingWaiter() {
        if (!wait)
            return;
        Outcome<T> dropped;
        dropped.setError(
            std::make_exception_ptr(std::runtime_error("the executor ended before the task ran")));
        finish(std::move(dropped));
    }
    void finish(Outcome<T> outcome) { std::exchange(wait, nullptr)->finish(std::move(outcome)); }

private:
    BlockingWait<T>* wait;
};

template <class T>
DetachedTask settleInto(Task<T> task, BlockingWaiter<T> waiter) {
    Outcome<T> outcome = co_await std::move(task).settled();
    waiter.finish(std::move(outcome));
}

} // namespace detail

// Runs a task on the executor from a plain thread and waits for it without limit: its value,
// or its error rethrown. On the executor's own thread this could never return, so it throws.
template <class T>
T blocking(Executor& executor, Task<T> task) {
    if (executor.isCurrent())
        throw std::logic_error("blocking() called on the thread of the executor it waits for");
    detail::BlockingWait<T> wait;
    executor.post(detail::settleInto(std::move(task), detail::BlockingWaiter<T>(&wait)).start());
    return wait.take();
}

} // namespace vantle
