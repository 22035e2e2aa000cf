// What reading a request head costs for each of its bytes, for a head that arrives whole and one that
// arrives a byte at a time, as a peer may send it to hold the poller busy. The poller keeps each
// connection's search for the head's end; searching the whole buffer afresh on every byte is measured
// beside it, as the cost a head growing a byte at a time would have without that.
#include "VantleNodeKit/Transport/HTTPRequestParser.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vantle;

// A head of about `bytes` bytes: a request line and headers of 60-byte lines, then its blank line.
std::string headOf(std::size_t bytes) {
    std::string head = "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int line = 0; head.size() + 64 < bytes; ++line) {
        head += "X-Filler-" + std::to_string(line) + ": " + std::string(45, 'v') + "\r\n";
    }
    return head + "\r\n";
}

void perHeadByte(benchmark::State& state, std::size_t headBytes) {
    state.counters["per_byte"] = benchmark::Counter(static_cast<double>(headBytes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_HeadWhole(benchmark::State& state) {
    const std::string head = headOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = HTTPRequestParser::parseHead(head);
        benchmark::DoNotOptimize(result);
    }
    perHeadByte(state, head.size());
}

// The head grows a byte at a time in one buffer, read after every byte, the search kept between reads.
void BM_HeadByteAtATime(benchmark::State& state) {
    const std::string head = headOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        HTTPRequestParser::HeadSearch search;
        HTTPRequestParser::HeadResult result;
        for (std::size_t size = 1; size <= head.size(); ++size) {
            result = HTTPRequestParser::parseHead(std::string_view(head).substr(0, size), search);
        }
        benchmark::DoNotOptimize(result);
    }
    perHeadByte(state, head.size());
}

// The same, searched from the start on every byte.
void BM_HeadByteAtATimeSearchedAfresh(benchmark::State& state) {
    const std::string head = headOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        HTTPRequestParser::HeadResult result;
        for (std::size_t size = 1; size <= head.size(); ++size) {
            result = HTTPRequestParser::parseHead(std::string_view(head).substr(0, size));
        }
        benchmark::DoNotOptimize(result);
    }
    perHeadByte(state, head.size());
}

BENCHMARK(BM_HeadWhole)->Arg(512)->Arg(15 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeadByteAtATime)->Arg(512)->Arg(15 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeadByteAtATimeSearchedAfresh)->Arg(512)->Arg(15 << 10)->Unit(benchmark::kMicrosecond);

} // namespace
