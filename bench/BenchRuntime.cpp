/*
 * Prices the basic steps of asynchronous work: posting a job, awaiting a coroutine, and setting
 * and cancelling a timer. The manual executor runs its jobs on the benchmark's own thread inside
 * `runUntilIdle`, so only the thread executor's figure includes a hand-over between threads.
 */
#include "Platform/ManualExecutor.h"
#include "Platform/Spawn.h"
#include "Platform/Task.h"
#include "Platform/ThreadExecutor.h"

#include <benchmark/benchmark.h>
#include <future>

namespace vantle {
namespace {

// Jobs posted from another thread, run on a thread executor.
void threadExecutorPost(benchmark::State& state) {
    ThreadExecutor executor;
    const auto batch = state.range(0);
    std::int64_t ran = 0;
    for (auto _ : state) {
        for (std::int64_t index = 0; index < batch; ++index)
            executor.post([&ran] { ++ran; });
        // Relies on jobs running one at a time in posting order: once this last one has run, so
        // has the batch, and the plain `ran` can be read here.
        std::promise<void> drained;
        executor.post([&drained] { drained.set_value(); });
        drained.get_future().get();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * batch);
}
// Wall time, because this thread mostly sleeps in `get()` while the jobs run elsewhere.
BENCHMARK(threadExecutorPost)->Arg(1000)->UseRealTime();

void manualExecutorPostAndRun(benchmark::State& state) {
    ManualExecutor executor;
    std::int64_t ran = 0;
    for (auto _ : state) {
        for (int index = 0; index < 1000; ++index)
            executor.post([&ran] { ++ran; });
        executor.runUntilIdle();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(manualExecutorPostAndRun);

Task<int> finished(int value) {
    co_return value;
}

// `sum` must outlive the task; a count of 1000 adds 0 to 999, or 499500.
Task<void> awaitMany(int count, long* sum) {
    for (int index = 0; index < count; ++index) {
        int value = co_await finished(index);
        *sum += value;
    }
}

// One co_await of a subtask that finishes at once: a frame allocation, a start and a resume.
void awaitFinishedSubtask(benchmark::State& state) {
    ManualExecutor executor;
    long sum = 0;
    for (auto _ : state) {
        // One spawn serves 1000 awaits, so its own cost barely shows per item.
        spawn(executor, awaitMany(1000, &sum));
        executor.runUntilIdle();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(awaitFinishedSubtask);

void timerSetAndCancel(benchmark::State& state) {
    ManualExecutor executor;
    for (auto _ : state) {
        // Cancelled in the same iteration, so pending timers don't pile up.
        auto id = executor.postAfter(std::chrono::seconds(1), [] {});
        benchmark::DoNotOptimize(executor.cancelTimer(id));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(timerSetAndCancel);

} // namespace
} // namespace vantle
