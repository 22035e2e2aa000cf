#pragma once

#include "Platform/Outcome.h"

#include <atomic>
#include <cassert>
#include <coroutine>
#include <type_traits>
#include <utility>

namespace vantle {

template <class T = void>
class Task;

namespace detail {

// A task and the coroutine awaiting it race to finish: the awaiter after starting the task, the
// task at its end. The first sets oneSideDone; the second goes on with the awaiter. When the task
// finished within the start, the awaiter's await_suspend returns false and the awaiter goes on
// without a new stack frame, so a long run of awaits that complete at once never deepens the
// stack (which symmetric transfer does at -O0 on g++ 12).
struct TaskPromiseBase {
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        void await_suspend(std::coroutine_handle<Promise> self) const noexcept {
            TaskPromiseBase& promise = self.promise();
            if (promise.oneSideDone.exchange(true, std::memory_order_acq_rel))
                promise.continuation.resume();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }

    std::coroutine_handle<> continuation;
    std::atomic<bool> oneSideDone{false};
};

template <class T>
struct TaskPromise : TaskPromiseBase {
    Task<T> get_return_object() noexcept;
    void unhandled_exception() noexcept { outcome.setError(std::current_exception()); }
    template <class U = T>
    requires std::is_convertible_v<U&&, T>
    void return_value(U&& value) { outcome.setValue(std::forward<U>(value)); }

    Outcome<T> outcome;
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void unhandled_exception() noexcept { outcome.setError(std::current_exception()); }
    void return_void() noexcept { outcome.setValue(); }

    Outcome<void> outcome;
};

} // namespace detail

// A lazy coroutine: it starts when awaited (or spawned) and hands its result or error to
// whoever awaits it. Awaiting consumes the task.
template <class T>
class [[nodiscard]] Task {
    static_assert(!std::is_reference_v<T>, "a task returns values, not references");

public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        Task gone(std::move(*this));
        handle = std::exchange(other.handle, {});
        return *this;
    }
    ~Task() {
        if (handle)
            handle.destroy();
    }

    // Yields the task's value, or rethrows its error.
    auto operator co_await() && noexcept { return Awaiter<false>(std::move(*this)); }
    // Yields the task's Outcome, so that an error can be handed on rather than thrown.
    auto settled() && noexcept { return Awaiter<true>(std::move(*this)); }

private:
    friend promise_type;

    template <bool asOutcome>
    class Awaiter {
    public:
        explicit Awaiter(Task task) : task(std::move(task)) { assert(this->task.handle); }

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> caller) noexcept {
            promise_type& promise = task.handle.promise();
            promise.continuation = caller;
            task.handle.resume();
            return !promise.oneSideDone.exchange(true, std::memory_order_acq_rel);
        }
        auto await_resume() {
            if constexpr (asOutcome)
                return std::move(task.handle.promise().outcome);
            else
                return task.handle.promise().outcome.take();
        }

    private:
        Task task;
    };

    explicit Task(Handle handle) : handle(handle) {}

    Handle handle;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(Task<T>::Handle::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(Task<void>::Handle::from_promise(*this));
}

} // namespace detail

} // namespace vantle
