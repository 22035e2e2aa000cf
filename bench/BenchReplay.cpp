// A device that attaches to a terminal first gets what is already on it: one frame of the newest 2 MiB of
// output. Measures, from the attach, the time until the first byte of that frame reaches the device and
// until the whole of it has, for 1 and for 32 devices attaching one after another, each over a loopback
// WebSocket connection.
#include "BenchTerminalDevices.h"
#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>

namespace {

using namespace vantle;
using Clock = std::chrono::steady_clock;

// The frame's bytes on the wire: the WebSocket header of a payload this long, the terminal's id, the record.
constexpr std::size_t replayFrameBytes = 10 + 16 + TerminalFanout::ringCapacity;

// A terminal whose record is full: more output than the ring keeps, in reads of a pseudo terminal's size.
std::shared_ptr<TerminalFanout> fullTerminal() {
    auto fanout = std::make_shared<TerminalFanout>(UUID::random());
    std::string line = "\x1b[32mok\x1b[0m 컴파일 완료 0123456789 abcdefghijklmnopqrstuvwxyz\r\n";
    std::string chunk;
    while (chunk.size() < 4096)
        chunk += line;
    for (std::size_t written = 0; written < 3 * TerminalFanout::ringCapacity; written += chunk.size())
        fanout->output(chunk);
    return fanout;
}

// Waits on its own thread for the replay to arrive, noting when its first byte and its last came.
struct WaitingDevice {
    bench::LoopbackDevice device;
    Clock::time_point firstByte{};
    Clock::time_point wholeFrame{};
    std::thread thread;

    explicit WaitingDevice(bench::LoopbackDevice connected) : device(std::move(connected)) {
        thread = std::thread([this] {
            std::size_t received = 0;
            while (received < replayFrameBytes) {
                const auto bytes = device.far->read(replayFrameBytes - received);
                if (!bytes)
                    return;
                if (received == 0)
                    firstByte = Clock::now();
                received += bytes->size();
            }
            wholeFrame = Clock::now();
        });
    }
};

void replayOnAttach(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto fanout = fullTerminal();
    bench::LoopbackDevices loopback;
    double firstByteSum = 0, firstByteMax = 0, wholeSum = 0, wholeMax = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<WaitingDevice>> devices;
        for (std::size_t index = 0; index < count; ++index)
            devices.push_back(std::make_unique<WaitingDevice>(loopback.connect()));
        const auto attached = Clock::now();
        for (const auto& waiting : devices)
            fanout->attach(waiting->device.client);
        double iterationFirstByte = 0;
        for (const auto& waiting : devices) {
            waiting->thread.join();
            const double firstByte = bench::secondsBetween(attached, waiting->firstByte);
            const double whole = bench::secondsBetween(attached, waiting->wholeFrame);
            firstByteSum += firstByte;
            iterationFirstByte = std::max(iterationFirstByte, firstByte);
            wholeSum += whole;
            wholeMax = std::max(wholeMax, whole);
        }
        firstByteMax = std::max(firstByteMax, iterationFirstByte);
        state.SetIterationTime(iterationFirstByte);
        for (const auto& waiting : devices) {
            fanout->detach(waiting->device.client->id());
            waiting->device.client->sink().close();
            waiting->device.far->close();
        }
    }
    const double devicesMeasured = static_cast<double>(state.iterations() * count);
    state.counters["first_byte_ms"] = firstByteSum / devicesMeasured * 1e3;
    state.counters["first_byte_max_ms"] = firstByteMax * 1e3;
    state.counters["whole_ms"] = wholeSum / devicesMeasured * 1e3;
    state.counters["whole_max_ms"] = wholeMax * 1e3;
}
BENCHMARK(replayOnAttach)
    ->ArgName("devices")
    ->Arg(1)
    ->Arg(32)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
