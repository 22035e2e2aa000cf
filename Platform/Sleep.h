#pragma once

#include "Platform/CancelToken.h"
#include "Platform/Executor.h"

#include <cassert>
#include <coroutine>
#include <optional>
#include <stop_token>

namespace vantle {

// Waits on the executor's timer. A cancel ends the wait early, without error; the caller
// checks its token if it cares. Must be awaited on that executor.
class [[nodiscard]] Sleep {
public:
    Sleep(Executor& executor, Executor::Duration duration, std::stop_token token)
        : executor(&executor), duration(duration), token(std::move(token)) {}

    bool await_ready() const noexcept {
        return duration <= Executor::Duration::zero() || token.stop_requested();
    }
    void await_suspend(std::coroutine_handle<> sleeper) {
        assert(executor->isCurrent());
        Executor::TimerId timer = executor->postAfter(duration, [sleeper] { sleeper.resume(); });
        cancellation.emplace(token, CancelTimer{executor, timer, sleeper});
    }
    void await_resume() noexcept { cancellation.reset(); }

private:
    // Runs on the cancelling thread, so it only posts; whichever of the timer and this job runs
    // first on the executor resumes the sleeper, and the other finds nothing to do.
    struct CancelTimer {
        Executor* executor;
        Executor::TimerId timer;
        std::coroutine_handle<> sleeper;

        void operator()() const {
            executor->post([*this] {
                if (executor->cancelTimer(timer))
                    sleeper.resume();
            });
        }
    };

    Executor* executor;
    Executor::Duration duration;
    std::stop_token token;
    std::optional<std::stop_callback<CancelTimer>> cancellation;
};

inline Sleep sleep(Executor& executor, Executor::Duration duration) {
    return Sleep(executor, duration, {});
}

inline Sleep sleep(Executor& executor, Executor::Duration duration, const CancelToken& token) {
    return Sleep(executor, duration, token.stopToken());
}

} // namespace vantle
