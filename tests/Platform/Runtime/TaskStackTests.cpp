// Built at -O0 (see tests/CMakeLists.txt): the stack depth of awaiting only shows without the
// optimiser turning calls into jumps.
#ifdef __OPTIMIZE__
#error "TaskStackTests.cpp must be compiled without optimisation"
#endif

#include "Platform/ManualExecutor.h"
#include "Platform/ResumeOn.h"
#include "Platform/Spawn.h"
#include "Platform/Task.h"

#include <gtest/gtest.h>

namespace vantle::TaskStackTests {
namespace {

Task<int> immediately(int value) {
    co_return value;
}

Task<int> twoLevels(int value) {
    int inner = co_await immediately(value);
    co_return inner;
}

Task<int> hopFirst(ManualExecutor* executor, int value) {
    co_await resumeOn(*executor);
    co_return value;
}

Task<void> sumSequentially(long count, int mode, ManualExecutor* executor, long* sum) {
    for (long index = 0; index < count; ++index) {
        if (mode == 0) {
            int value = co_await immediately(1);
            *sum += value;
        } else if (mode == 1) {
            int value = co_await twoLevels(1);
            *sum += value;
        } else {
            int value = co_await hopFirst(executor, 1);
            *sum += value;
        }
    }
}

struct StackCase {
    const char* name;
    int mode;
    long count;
};

// A million awaits of tasks that finish at once, and many that finish in a later job, each
// resume the awaiter without a deeper stack.
TEST(TaskStackTests, SequentialAwaitsDoNotGrowTheStack) {
    const StackCase cases[] = {
        {"finished subtasks", 0, 1'000'000},
        {"finished nested subtasks", 1, 1'000'000},
        {"subtasks finished in later jobs", 2, 100'000},
    };
    for (const StackCase& stackCase : cases) {
        SCOPED_TRACE(stackCase.name);
        ManualExecutor executor;
        long sum = 0;
        spawn(executor, sumSequentially(stackCase.count, stackCase.mode, &executor, &sum));
        executor.runUntilIdle();
        EXPECT_EQ(sum, stackCase.count);
    }
}

} // namespace
} // namespace vantle::TaskStackTests
