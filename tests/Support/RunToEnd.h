#pragma once

#include "Platform/ManualExecutor.h"
#include "Platform/Spawn.h"
#include "Platform/Task.h"

#include <memory>

namespace vantle::test {

// Runs `task` on a test's executor until nothing is left to do there; whether the task came to its end.
inline bool runToEnd(ManualExecutor& executor, Task<void> task) {
    // Shared: a task that has not ended may still end once the test runs the executor again.
    auto done = std::make_shared<bool>(false);
    auto finishing = [](Task<void> inner, std::shared_ptr<bool> flag) -> Task<void> {
        co_await std::move(inner);
        *flag = true;
    };
    spawn(executor, finishing(std::move(task), done));
    executor.runUntilIdle();
    return *done;
}

} // namespace vantle::test
