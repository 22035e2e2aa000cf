#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace vantle {

// A serial place to run work: an actor owns one and touches its state only from jobs run there.
// Every member may be called from any thread.
class Executor {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = Clock::duration;
    using Job = std::move_only_function<void()>;
    // Timer ids are never reused by an executor; 0 is never a timer.
    using TimerId = std::uint64_t;

    class OutsideWork;

    virtual ~Executor() = default;

    virtual void post(Job job) = 0;
    virtual TimerId postAt(TimePoint deadline, Job job) = 0;
    TimerId postAfter(Duration delay, Job job) { return postAt(now() + delay, std::move(job)); }
    // True when the timer had not run yet; it never will.
    virtual bool cancelTimer(TimerId id) = 0;
    virtual TimePoint now() const = 0;

    // Marks work that runs elsewhere and will post its result here: the executor stays alive
    // (and counts as busy) until that work has posted or given up.
    OutsideWork beginOutsideWork();

    bool isCurrent() const { return current() == this; }
    // The executor whose job the calling thread is running, or nullptr.
    static Executor* current();

    // Runs a job; an error escaping it is reported, and the caller goes on.
    static void runGuarded(Job& job);

protected:
    virtual void outsideWorkStarted() = 0;
    virtual void outsideWorkFinished() = 0;

    // Makes this executor current on the calling thread for the scope's lifetime.
    class CurrentScope {
    public:
        explicit CurrentScope(Executor* executor);
        ~CurrentScope();
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;

    private:
        Executor* previous;
    };
};

class Executor::OutsideWork {
public:
    explicit OutsideWork(Executor* executor) : executor(executor) {}
    OutsideWork(OutsideWork&& other) noexcept : executor(std::exchange(other.executor, nullptr)) {}
    OutsideWork& operator=(OutsideWork&&) = delete;
    ~OutsideWork() { finish(); }

    // Hands the result back; after this the work no longer holds the executor.
    void post(Job job) {
        executor->post(std::move(job));
        finish();
    }

private:
    void finish() {
        if (executor)
            std::exchange(executor, nullptr)->outsideWorkFinished();
    }

    Executor* executor;
};

inline Executor::OutsideWork Executor::beginOutsideWork() {
    outsideWorkStarted();
    return OutsideWork(this);
}

} // namespace vantle
