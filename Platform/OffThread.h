#pragma once

#include "Platform/Executor.h"
#include "Platform/Outcome.h"
#include "Platform/ThreadPool.h"

#include <coroutine>
#include <thread>

namespace vantle {

namespace detail {

// Runs fn away from the executor and resumes the awaiting coroutine on the executor with fn's
// value or error. The executor counts the work as outside work until it has posted back.
template <class F, class Place>
class [[nodiscard]] RunElsewhere {
public:
    using Result = std::invoke_result_t<F&>;

    RunElsewhere(Executor& executor, F fn) : executor(&executor), fn(std::move(fn)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) {
        Place::start([this, caller, work = executor->beginOutsideWork()]() mutable {
            outcome = outcomeOf(fn);
            work.post([caller] { caller.resume(); });
        });
    }
    Result await_resume() { return outcome.take(); }

private:
    Executor* executor;
    F fn;
    Outcome<Result> outcome;
};

struct FreshThread {
    static void start(Executor::Job job) { std::thread(std::move(job)).detach(); }
};

struct SharedPool {
    static void start(Executor::Job job) { ThreadPool::shared().submit(std::move(job)); }
};

} // namespace detail

// Runs fn on a thread of its own (for work that may block for long).
template <class F>
auto offThread(Executor& executor, F fn) {
    return detail::RunElsewhere<F, detail::FreshThread>(executor, std::move(fn));
}

// Runs fn on the shared pool (for short blocking work such as files).
template <class F>
auto onPool(Executor& executor, F fn) {
    return detail::RunElsewhere<F, detail::SharedPool>(executor, std::move(fn));
}

} // namespace vantle
