/*
 * Tracks the running executor in a thread-local pointer, so each thread sees only its own, and
 * stops a job's exception from reaching the caller.
 */
#include "Platform/Executor.h"

#include "Platform/UnhandledError.h"

namespace vantle {

namespace {
thread_local Executor* currentExecutor = nullptr;
}

Executor* Executor::current() {
    return currentExecutor;
}

// Keeping the previous pointer lets scopes nest.
Executor::CurrentScope::CurrentScope(Executor* executor)
    : previous(std::exchange(currentExecutor, executor)) {}

Executor::CurrentScope::~CurrentScope() {
    currentExecutor = previous;
}

void Executor::runGuarded(Job& job) {
    try {
        job();
    } catch (...) {
        UnhandledError::report("A job failed", std::current_exception());
    }
}

} // namespace vantle
