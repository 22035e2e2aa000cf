#pragma once

#include "Platform/DetachedTask.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"
#include "Platform/UnhandledError.h"

// How the node's threads share state; every type that runs on an executor keeps to it.
//
// - An actor (`Node`, `NetSupervisor`) owns a serial executor. Its state is touched only by jobs and
//   tasks on that executor, so it needs no lock; a member readable from any thread says so in its
//   comment and guards itself (a mutex the member's comment names, or a copy published under one).
// - A connection has a thread of its own with blocking sockets. It enters an actor only through
//   `blocking(actor.executor, task)` (Platform/Blocking.h), one task per message, and never touches
//   the actor's state directly; an actor reaches a connection only through a sink that queues.
// - A task spawned here runs detached: its error is reported, its result dropped. A coroutine that may
//   outlive its owner (a watch, a poll, a probe) is a static member taking `std::weak_ptr<Owner>`, and
//   locks it again after every `co_await`, going no further once the owner is gone: holding the
//   owner across a suspension would keep it alive, and `this` may be gone when it resumes.
// - Work that runs elsewhere and posts its result back holds `Executor::beginOutsideWork()`, so that
//   the executor does not end while it is out.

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
