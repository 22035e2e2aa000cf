#pragma once

#include "Platform/Executor.h"
#include "Platform/ResumeOn.h"
#include "Platform/Task.h"

#include <stdexcept>
#include <type_traits>

namespace vantle {

namespace detail {

template <class T>
Task<T> runThere(Executor* there, Executor* home, Task<T> task) {
    co_await resumeOn(*there);
    Outcome<T> outcome = co_await std::move(task).settled();
    co_await resumeOn(*home);
    if constexpr (std::is_void_v<T>)
        outcome.take();
    else
        co_return outcome.take();
}

} // namespace detail

// Runs a task on another actor's executor; the caller goes on, with its result or error, on its
// own executor. Both executors must outlive the call.
template <class T>
Task<T> callOn(Executor& there, Task<T> task) {
    Executor* home = Executor::current();
    if (!home)
        throw std::logic_error("callOn needs a caller that runs on an executor");
    return detail::runThere(&there, home, std::move(task));
}

} // namespace vantle
