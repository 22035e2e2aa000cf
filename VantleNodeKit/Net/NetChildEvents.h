#pragma once

#include "Platform/Executor.h"

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vantle {

// What a mesh helper child reports: one line of its standard output, or its end.
struct NetChildEvent {
    enum class Kind { line, exit };

    Kind kind = Kind::line;
    // A line: the bytes before its line feed, a carriage return included; empty for an empty line.
    std::string bytes;
    // An exit: the child's exit status.
    std::int32_t status = 0;

    static NetChildEvent line(std::string bytes) { return {Kind::line, std::move(bytes), 0}; }
    static NetChildEvent exit(std::int32_t status) { return {Kind::exit, {}, status}; }

    friend bool operator==(const NetChildEvent&, const NetChildEvent&) = default;
};

// The events of one helper child in the order they happened: every line, then one exit, then the end.
// Filled by the child's reader thread without bound, so the reader never waits for its consumer; read
// by one consumer at a time, either a coroutine on an executor or a plain thread.
class NetChildEvents {
public:
    class [[nodiscard]] Next {
    public:
        Next(NetChildEvents& events, Executor& executor) : events(&events), executor(&executor) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> consumer) { return events->park(consumer, *executor); }
        std::optional<NetChildEvent> await_resume() { return events->take(); }

    private:
        NetChildEvents* events;
        Executor* executor;
    };

    // The next event, or none once the stream has ended; the coroutine goes on on `executor`. Waiting
    // does not count as the executor's outside work (a helper may say nothing for days), so the
    // executor must outlive the stream: stop the child and read its exit before the executor goes.
    Next next(Executor& executor) { return Next(*this, executor); }
    // The next event, blocking the calling thread; none once the stream has ended or after `limit`.
    std::optional<NetChildEvent> next(std::chrono::milliseconds limit);

    // From the reader thread.
    void push(NetChildEvent event);
    // From the reader thread, after the exit: the end of the stream.
    void finish();

private:
    struct Consumer {
        std::coroutine_handle<> handle;
        Executor* executor;
    };

    // False when an event or the end is there already, so the consumer goes on at once.
    bool park(std::coroutine_handle<> consumer, Executor& executor);
    std::optional<NetChildEvent> take();
    std::optional<NetChildEvent> takeLocked();
    void wake(std::unique_lock<std::mutex>& guard);

    std::mutex lock; // guards the fields below
    std::condition_variable arrived;
    std::deque<NetChildEvent> queue;
    bool ended = false;
    std::optional<Consumer> parked;
};

} // namespace vantle
