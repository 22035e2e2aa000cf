// A device's folder browser asks for one level of a folder. Measures the file service's listing of folders
// of 10,000 and 100,000 entries (one in ten a folder), with and without turning it into the message the
// device receives, and the peak resident memory of each.
#include "BenchTerminalDevices.h"
#include "VantleNodeKit/Node/FileService.h"
#include "Wire/ServerMessage.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

using namespace vantle;
namespace fs = std::filesystem;

// Folders of generated entries, made once for the whole program and removed at its end.
class Folders {
public:
    ~Folders() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    std::string of(std::size_t entries) {
        const fs::path folder = base / std::to_string(entries);
        if (made.emplace(entries).second) {
            fs::create_directories(folder);
            for (std::size_t index = 0; index < entries; ++index) {
                const fs::path entry = folder / ("entry-" + std::to_string(index) + ".txt");
                if (index % 10 == 0)
                    fs::create_directory(entry);
                else
                    std::ofstream(entry) << index;
            }
        }
        return folder.string();
    }

private:
    const fs::path base = fs::temp_directory_path() / ("vantle-bench-listing-" + std::to_string(::getpid()));
    std::set<std::size_t> made;
};

Folders& folders() {
    static Folders made;
    return made;
}

void reportPerEntry(benchmark::State& state, std::size_t entries) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries));
    state.counters["peak_MiB"] = bench::peakMemoryMiB();
}

void fileListing(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    const std::string folder = folders().of(entries);
    const FileService files({folder});
    bench::resetPeakMemory();
    for (auto _ : state) {
        auto listed = files.list(folder);
        if (!listed || listed->size() != entries) {
            state.SkipWithError("the folder did not list whole");
            return;
        }
        benchmark::DoNotOptimize(listed);
    }
    reportPerEntry(state, entries);
}
BENCHMARK(fileListing)->ArgName("entries")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void fileListingMessage(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    const std::string folder = folders().of(entries);
    const FileService files({folder});
    bench::resetPeakMemory();
    std::size_t messageBytes = 0;
    for (auto _ : state) {
        auto listed = files.list(folder);
        if (!listed) {
            state.SkipWithError("the folder did not list");
            return;
        }
        const std::string message =
            ServerMessage{ServerMessage::Files{.request = "1", .path = folder, .entries = std::move(*listed)}}
                .encoded();
        messageBytes = message.size();
    }
    reportPerEntry(state, entries);
    state.counters["message_MiB"] = static_cast<double>(messageBytes) / (1024 * 1024);
}
BENCHMARK(fileListingMessage)->ArgName("entries")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
