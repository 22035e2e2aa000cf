// Terminal output on its way from a program to the devices watching it. A child writes 100 MiB into its
// pseudo terminal; the node reads it, keeps it in the output rings, feeds the headless screen and fans it
// out as frames to 0, 1 or 8 devices over loopback WebSocket connections, and once more to 8 devices
// beside a ninth that never reads. The same child on a bare pseudo terminal, read and dropped, is the
// yardstick: what the machine's terminal itself delivers. The screen's own speed is measured apart.
#include "BenchTerminalDevices.h"
#include "Platform/Process.h"
#include "Platform/PseudoTerminal.h"
#include "VantleNodeKit/Node/Hosting/HeadlessScreen.h"
#include "VantleNodeKit/Node/Hosting/PTYProcess.h"
#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

using namespace vantle;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int blockRepeats = 100;
constexpr std::size_t blockBytes = 1024 * 1024;
// Bounds on one run, far above what it takes.
constexpr auto runLimit = 120s;

// A mebibyte of what terminals show: prompts, coloured names and numbers, Korean text, line ends.
std::string terminalBlock() {
    static const char* const pieces[] = {
        "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/project\x1b[0m$ ",
        "ls --color ",
        "\x1b[01;34msrc\x1b[0m  \x1b[01;32mbuild.sh\x1b[0m  README.md  ",
        "컴파일 완료: 경고 없음 ",
        "[ 42%] Building CXX object Core/TextDiff.cpp.o ",
        "\x1b[38;2;255;135;0mwarning\x1b[39m: unused value ",
        "0123456789abcdef ",
    };
    std::string block;
    for (std::size_t line = 0; block.size() < blockBytes; ++line) {
        std::string text;
        for (std::size_t piece = line; text.size() < 110; ++piece)
            text += pieces[piece % std::size(pieces)];
        block += text + "\n";
    }
    block.resize(blockBytes - 1);
    return block + "\n";
}

// The child's command: cat of the block, 100 times over, so that the child itself costs next to nothing.
struct Child {
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vantle-bench-terminal-" + std::to_string(::getpid()));
    std::vector<std::string> arguments;

    Child() {
        std::ofstream(file, std::ios::binary) << terminalBlock();
        arguments.assign(blockRepeats, file.string());
    }
    ~Child() { std::filesystem::remove(file); }
};

const Child& child() {
    static Child made;
    return made;
}

const std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"}};

// Totals over a benchmark's runs, reported as its counters.
struct Totals {
    double seconds = 0;
    double bytes = 0;
    double cpuSeconds = 0;
    double reads = 0;
    double peakMiB = 0;

    void report(benchmark::State& state) const {
        state.counters["MB/s"] = bytes / 1e6 / seconds;
        state.counters["CPU_s_per_GB"] = cpuSeconds / (bytes / 1e9);
        state.counters["read_KiB"] = bytes / reads / 1024;
        state.counters["peak_MiB"] = peakMiB;
    }
};

void rawPseudoTerminal(benchmark::State& state) {
    Totals totals;
    std::string buffer(PTYProcess::readSize, '\0');
    for (auto _ : state) {
        bench::resetPeakMemory();
        const double cpuBefore = bench::processCPUSeconds();
        const auto started = Clock::now();
        auto terminal = PseudoTerminal::open({120, 40});
        auto reader = terminal ? terminal->reader() : std::unexpected(terminal.error());
        Process::Launch launch{
            .executable = "/bin/cat", .arguments = child().arguments, .environment = environment};
        if (terminal)
            launch.terminal = &*terminal;
        auto process = Process::start(launch);
        if (!terminal || !reader || !process) {
            state.SkipWithError("the pseudo terminal or the child could not be started");
            return;
        }
        while (const std::size_t count = (*reader)->read(buffer.data(), buffer.size())) {
            totals.bytes += static_cast<double>(count);
            ++totals.reads;
        }
        const auto ended = Clock::now();
        (*process)->wait();
        totals.cpuSeconds += bench::processCPUSeconds() - cpuBefore;
        totals.seconds += bench::secondsBetween(started, ended);
        totals.peakMiB = std::max(totals.peakMiB, bench::peakMemoryMiB());
        state.SetIterationTime(bench::secondsBetween(started, ended));
    }
    totals.report(state);
}
BENCHMARK(rawPseudoTerminal)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The headless screen alone, fed the same output in reads of a pseudo terminal's size: what it can keep up
// with before it has to start again from the newest bytes.
void headlessScreenFeed(benchmark::State& state) {
    // The second kind is what `yes` prints: a line to scroll every three bytes.
    const std::string block = state.range(0) == 0 ? terminalBlock() : [] {
        std::string lines;
        while (lines.size() < blockBytes)
            lines += "y\r\n";
        return lines;
    }();
    state.SetLabel(state.range(0) == 0 ? "terminal output" : "yes");
    HeadlessScreen screen(120, 40);
    for (auto _ : state) {
        for (std::size_t at = 0; at < block.size(); at += 4096)
            screen.feed(std::string_view(block).substr(at, 4096));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(headlessScreenFeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A device that reads every frame as a phone's WebSocket client would, counting the terminal's bytes.
class ReadingDevice {
public:
    explicit ReadingDevice(std::shared_ptr<Socket> far)
        : thread([this, connection =
                            std::make_shared<WebSocket>(std::move(far), true, "", WebSocket::SendLimits{})] {
              while (const auto message = connection->receive()) {
                  received += message->data.size() - 16;
                  lastArrival.store(Clock::now());
              }
              cpuSeconds = bench::threadCPUSeconds();
          }) {}

    bool awaitBytes(std::size_t total, Clock::time_point until) const {
        while (received.load() < total && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return received.load() == total;
    }

    std::atomic<std::size_t> received{0};
    std::atomic<Clock::time_point> lastArrival{};
    double cpuSeconds = 0;
    std::thread thread;
};

void terminalToDevices(benchmark::State& state) {
    const int readers = static_cast<int>(state.range(0));
    const bool withStalledDevice = state.range(1) != 0;
    Totals totals;
    bool stalledClosed = true;
    for (auto _ : state) {
        bench::LoopbackDevices loopback;
        auto fanout = std::make_shared<TerminalFanout>(UUID::random());
        std::vector<bench::LoopbackDevice> devices;
        std::vector<std::unique_ptr<ReadingDevice>> reading;
        for (int index = 0; index < readers + (withStalledDevice ? 1 : 0); ++index) {
            devices.push_back(loopback.connect());
            fanout->attach(devices.back().client);
            if (index < readers)
                reading.push_back(std::make_unique<ReadingDevice>(devices.back().far));
        }

        bench::resetPeakMemory();
        const double cpuBefore = bench::processCPUSeconds();
        const auto started = Clock::now();
        auto process = PTYProcess::create(120, 40);
        std::atomic<std::size_t> produced{0};
        std::atomic<std::size_t> reads{0};
        std::atomic<Clock::time_point> lastRead{};
        process->onOutput = [&](std::string_view bytes) {
            fanout->output(bytes);
            produced += bytes.size();
            ++reads;
            lastRead.store(Clock::now());
        };
        std::promise<void> exited;
        process->onExit = [&](int) { exited.set_value(); };
        process->start("/bin/cat", child().arguments, environment, "/");
        const auto until = started + runLimit;
        bool complete = exited.get_future().wait_until(until) == std::future_status::ready;
        auto ended = lastRead.load();
        for (const auto& device : reading) {
            complete = device->awaitBytes(produced, until) && complete;
            ended = std::max(ended, device->lastArrival.load());
        }
        const double cpuSpent = bench::processCPUSeconds() - cpuBefore;
        totals.peakMiB = std::max(totals.peakMiB, bench::peakMemoryMiB());
        if (withStalledDevice)
            stalledClosed = stalledClosed && devices.back().client->sink().isClosed();

        for (const auto& device : devices) {
            device.client->sink().close();
            device.far->close();
        }
        double readersCPU = 0;
        for (const auto& device : reading) {
            device->thread.join();
            readersCPU += device->cpuSeconds;
        }
        if (!complete) {
            state.SkipWithError("the output did not reach every reading device in time");
            return;
        }
        totals.bytes += static_cast<double>(produced);
        totals.reads += static_cast<double>(reads);
        totals.cpuSeconds += cpuSpent - readersCPU;
        totals.seconds += bench::secondsBetween(started, ended);
        state.SetIterationTime(bench::secondsBetween(started, ended));
    }
    totals.report(state);
    if (withStalledDevice)
        state.counters["stalled_closed"] = stalledClosed ? 1 : 0;
}
BENCHMARK(terminalToDevices)
    ->ArgNames({"devices", "stalled"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
