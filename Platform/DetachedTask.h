#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace vantle {

// A coroutine that nobody awaits: it frees itself at its end, and its body must catch every
// error. It starts when the job from start() runs; a start job destroyed unrun (an executor that
// had ended) frees the coroutine instead.
class DetachedTask {
public:
    struct promise_type {
        DetachedTask get_return_object() noexcept {
            return DetachedTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };

    class StartJob {
    public:
        explicit StartJob(std::coroutine_handle<> handle) : handle(handle) {}
        StartJob(StartJob&& other) noexcept : handle(std::exchange(other.handle, {})) {}
        StartJob& operator=(StartJob&&) = delete;
        ~StartJob() {
            if (handle)
                handle.destroy();
        }
        void operator()() { std::exchange(handle, {}).resume(); }

    private:
        std::coroutine_handle<> handle;
    };

    DetachedTask(DetachedTask&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    DetachedTask& operator=(DetachedTask&&) = delete;
    ~DetachedTask() {
        if (handle)
            handle.destroy();
    }

    StartJob start() && { return StartJob(std::exchange(handle, {})); }

private:
    explicit DetachedTask(std::coroutine_handle<> handle) : handle(handle) {}

    std::coroutine_handle<> handle;
};

} // namespace vantle
