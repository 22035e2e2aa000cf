// Diffs of an Edit's old and new strings are worked out on the node. Measures time and peak heap of
// two unrelated 10,000-line texts (the worst case for the edit script) and of a typical large edit.
#include "Core/TextDiff.h"
#include "bench/HeapCounter.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace vantle;

constexpr int lineCount = 10'000;

// Source-like lines. With `vocabulary` lines to choose from, two texts share many lines in scattered
// places, which is what makes a shortest edit script expensive to find; with none, every line is
// different and the texts share nothing.
std::string text(std::uint32_t seed, int vocabulary) {
    std::mt19937 random(seed);
    std::string result;
    for (int i = 0; i < lineCount; ++i) {
        const auto word = vocabulary > 0 ? random() % vocabulary : random();
        result += "    value = compute(" + std::to_string(word) + ", other);\n";
    }
    return result;
}

// The same text with every hundredth line changed.
std::string edited(std::string_view original) {
    std::string result;
    int line = 0;
    for (std::size_t start = 0; start < original.size(); ++line) {
        const std::size_t end = original.find('\n', start) + 1;
        result += line % 100 == 50 ? std::string("    changed();\n")
                                   : std::string(original.substr(start, end - start));
        start = end;
    }
    return result;
}

void measure(benchmark::State& state, const std::string& oldText, const std::string& newText) {
    const std::size_t before = bench::HeapCounter::resetPeak();
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto hunks = TextDiff::hunks(oldText, newText, TextDiff::toolContext);
        for (const auto& hunk : hunks)
            lines += hunk.lines.size();
        benchmark::DoNotOptimize(hunks);
    }
    state.counters["peak_MiB"] = static_cast<double>(bench::HeapCounter::peak - before) / (1024 * 1024);
    state.counters["hunk_lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}

void BM_UnrelatedSharedLines(benchmark::State& state) {
    const int vocabulary = static_cast<int>(state.range(0));
    measure(state, text(1, vocabulary), text(2, vocabulary));
}
BENCHMARK(BM_UnrelatedSharedLines)->Arg(4)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_UnrelatedDistinctLines(benchmark::State& state) {
    measure(state, text(1, 0), text(2, 0));
}
BENCHMARK(BM_UnrelatedDistinctLines)->Unit(benchmark::kMillisecond);

void BM_HundredScatteredChanges(benchmark::State& state) {
    const std::string original = text(1, 0);
    measure(state, original, edited(original));
}
BENCHMARK(BM_HundredScatteredChanges)->Unit(benchmark::kMillisecond);

} // namespace
