#pragma once

#include "Platform/DetachedTask.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"
#include "Platform/UnhandledError.h"

namespace vantle {

namespace detail {

template <class T>
DetachedTask runDetached(Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        UnhandledError::report("A detached task failed", std::current_exception());
    }
}

} // namespace detail

// Runs a task on its own: its first step is posted to the executor (never run inline), its
// result is dropped and its error reported.
template <class T>
void spawn(Executor& executor, Task<T> task) {
    executor.post(detail::runDetached(std::move(task)).start());
}

} // namespace vantle
