#pragma once

#include "Platform/Executor.h"

#include <coroutine>

namespace vantle {

// Continues the awaiting coroutine in a job posted to the executor, so it also lets the jobs
// queued there before it run first.
class ResumeOn {
public:
    explicit ResumeOn(Executor& executor) : executor(&executor) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) const {
        executor->post([caller] { caller.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Executor* executor;
};

[[nodiscard]] inline ResumeOn resumeOn(Executor& executor) {
    return ResumeOn(executor);
}

} // namespace vantle
