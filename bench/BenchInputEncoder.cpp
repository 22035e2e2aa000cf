// A long prompt from a device becomes bracketed-paste chunks for claude's terminal. Measures the
// encoding of prompts from 64 KiB to 1 MiB of mixed text, to show that the cost grows in step with
// the prompt's size.
#include "Core/InputEncoder.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vantle;

// ASCII code and prose, Korean, emoji (one with a skin tone, one ZWJ family) and line breaks of
// both kinds, repeated to `bytes`, cut back to a whole line.
std::string mixedPrompt(std::size_t bytes) {
    const std::string piece =
        "Refactor the parser so that it streams: for (auto& line : lines) { parse(line); }\n"
        "한국어로 설명해 주세요. 이 함수는 왜 느린가요?\r\n"
        "Looks good 👍🏽 ship it 👨‍👩‍👧 — thanks!\n";
    std::string prompt;
    prompt.reserve(bytes + piece.size());
    while (prompt.size() + piece.size() <= bytes)
        prompt += piece;
    return prompt;
}

void BM_InputEncoder(benchmark::State& state) {
    const std::string prompt = mixedPrompt(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto chunks = InputEncoder::submitChunks(prompt);
        benchmark::DoNotOptimize(chunks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * prompt.size()));
    state.SetComplexityN(static_cast<std::int64_t>(prompt.size()));
}
BENCHMARK(BM_InputEncoder)
    ->RangeMultiplier(2)
    ->Range(64 << 10, 1 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace
