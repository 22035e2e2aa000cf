// Following a session's transcript: the first follow of a large file into a chat, then the polls
// of the node's half-second timer. A poll must cost what it reads: nothing when nothing was
// appended, and the appended lines alone however long the chat already is. The feed's executor is
// driven on the benchmark's own thread, so that the figures hold the feed's work and not the
// hand-over between threads.
#include "Core/FileChanges.h"
#include "Core/TranscriptFeed.h"
#include "Core/TranscriptParser.h"
#include "Platform/ManualExecutor.h"
#include "Platform/Spawn.h"
#include "bench/HeapCounter.h"
#include "tests/Support/TemporaryFolder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace vantle;

const std::filesystem::path recordings =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "transcripts";

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The sessions recorded from claude, one after another and again, each copy with ids of its own so
// that every copy adds to the chat; cut after the last whole line within `size` bytes.
std::string recordedTranscript(std::size_t size) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(recordings)) {
        if (entry.path().extension() == ".jsonl") {
            files.push_back(entry.path());
        }
    }
    std::ranges::sort(files);
    std::string sessions;
    for (const auto& file : files) {
        sessions += test::readFile(file);
    }
    std::string transcript;
    for (int copy = 0; transcript.size() < size; ++copy) {
        std::string renamed = sessions;
        const std::string mark = "c" + std::to_string(copy) + "-";
        replaceAll(renamed, "\"uuid\":\"", "\"uuid\":\"" + mark);
        replaceAll(renamed, "\"tool_use_id\":\"", "\"tool_use_id\":\"" + mark);
        replaceAll(renamed, "\"id\":\"toolu_", "\"id\":\"" + mark + "toolu_");
        transcript += renamed;
    }
    transcript.resize(transcript.rfind('\n', size - 1) + 1);
    return transcript;
}

// Short lines of a working session, numbered from `first`: a call of `tool` on one of `files`
// files, its result, then a line of text, over and over. Three lines add two chat items.
std::string sessionLines(std::size_t first, std::size_t count, std::string_view tool = "Read",
                         std::size_t files = 1000) {
    std::string lines;
    for (std::size_t number = first; number < first + count; ++number) {
        const std::string n = std::to_string(number);
        const std::string call = std::to_string(number - number % 3);
        switch (number % 3) {
        case 0:
            lines += R"({"type":"assistant","uuid":"l)" + n +
                     R"(","message":{"role":"assistant","content":[{"type":"tool_use","id":"toolu_)" + call +
                     R"(","name":")" + std::string(tool) +
                     R"(","input":{"file_path":"/home/dev/project/src/file)" +
                     std::to_string(number % files) + R"(.c"}}]}})";
            break;
        case 1:
            lines += R"({"type":"user","uuid":"l)" + n +
                     R"(","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_)" +
                     call +
                     R"(","content":"     1\tint main(void) {\n     2\t    return 0;\n     3\t}\n"}]}})";
            break;
        default:
            lines += R"({"type":"assistant","uuid":"l)" + n +
                     R"(","message":{"role":"assistant","content":[{"type":"text","text":"Step )" + n +
                     R"( of the plan is done; the file compiles."}]}})";
        }
        lines += '\n';
    }
    return lines;
}

Task<void> collect(Task<std::optional<ChatLog>> task, std::optional<ChatLog>* into) {
    *into = co_await std::move(task);
}

// The chat a call of the feed gives, run to its end on the executor.
std::optional<ChatLog> run(ManualExecutor& executor, Task<std::optional<ChatLog>> call) {
    std::optional<ChatLog> log;
    spawn(executor, collect(std::move(call), &log));
    executor.runUntilIdle();
    return log;
}

// Enough session lines for a chat of `items` items.
std::size_t linesForItems(std::size_t items) {
    return (items * 3 + 1) / 2;
}

// One feed following one file.
class Following {
public:
    explicit Following(std::string start) : start(std::move(start)) { restart(); }

    // Writes the starting content afresh and follows it with a new feed, read once.
    void restart() {
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << start; }
        written = linesInStart();
        feed = std::make_unique<TranscriptFeed>(executor);
        run(executor, feed->follow(file.string()));
        chatSize = poll().value_or(ChatLog::empty()).items().size();
    }

    std::optional<ChatLog> poll() { return run(executor, feed->poll()); }

    void append(const std::string& bytes) { std::ofstream(file, std::ios::binary | std::ios::app) << bytes; }

    std::size_t linesInStart() const { return static_cast<std::size_t>(std::ranges::count(start, '\n')); }

    std::size_t written = 0;
    std::size_t chatSize = 0;

private:
    std::string start;
    test::TemporaryFolder folder;
    std::filesystem::path file = folder / "session.jsonl";
    ManualExecutor executor;
    std::unique_ptr<TranscriptFeed> feed;
};

// The first follow and poll of an 8 MiB transcript of recorded sessions: the whole file is read,
// parsed and turned into the chat. Target: 100 MB/s or more.
void BM_FirstFollow(benchmark::State& state) {
    const std::string transcript = recordedTranscript(TranscriptTail::defaultInitialBytes);
    test::TemporaryFolder folder;
    const std::filesystem::path file = folder / "session.jsonl";
    std::ofstream(file, std::ios::binary) << transcript;
    ManualExecutor executor;
    std::size_t items = 0;
    const std::size_t before = bench::HeapCounter::resetPeak();
    for (auto _ : state) {
        TranscriptFeed feed(executor);
        run(executor, feed.follow(file.string()));
        std::optional<ChatLog> log = run(executor, feed.poll());
        items = log->items().size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript.size()));
    state.counters["items"] = static_cast<double>(items);
    state.counters["peak_MiB"] = static_cast<double>(bench::HeapCounter::peak - before) / (1024 * 1024);
}
BENCHMARK(BM_FirstFollow)->Unit(benchmark::kMillisecond);

// Polls that find nothing appended, over a chat of range(0) items; range(1) bytes of an unfinished
// line wait in the tail for their line feed. Nothing is read, and nothing is copied: the heap
// handed out per poll stays the same whatever the chat or the held line.
void BM_PollWithoutNewBytes(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    const auto halfLine = static_cast<std::size_t>(state.range(1));
    Following following(sessionLines(0, linesForItems(items)));
    following.append(R"({"type":"assistant","uuid":"half","text":")" + std::string(halfLine, 'x'));
    following.poll();
    const std::size_t allocatedBefore = bench::HeapCounter::allocated;
    for (auto _ : state) {
        if (following.poll()) {
            state.SkipWithError("a poll without new bytes gave a chat");
            break;
        }
    }
    state.counters["items"] = static_cast<double>(following.chatSize);
    state.counters["heap_B_per_poll"] = static_cast<double>(bench::HeapCounter::allocated - allocatedBefore) /
                                        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PollWithoutNewBytes)
    ->ArgsProduct({{100, 1000, 10000}, {0}})
    ->Args({10000, 1 << 20})
    ->Unit(benchmark::kMicrosecond);

// Polls that each find range(1) new lines, over a chat of about range(0) items. The chat is set
// back to its starting length (untimed) whenever the polls have grown it by a tenth, so every
// poll meets a chat of about the same length.
void BM_PollAddingLines(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    const auto lines = static_cast<std::size_t>(state.range(1));
    Following following(sessionLines(0, linesForItems(items)));
    const std::size_t startItems = following.chatSize;
    std::size_t chatSize = startItems;
    std::size_t grownBy = 0;
    const std::size_t allocatedBefore = bench::HeapCounter::allocated;
    std::size_t untimedAllocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t untimedBefore = bench::HeapCounter::allocated;
        if (grownBy > std::max<std::size_t>(items / 10, 1)) {
            following.restart();
            grownBy = 0;
        }
        following.append(sessionLines(following.written, lines));
        following.written += lines;
        untimedAllocations += bench::HeapCounter::allocated - untimedBefore;
        state.ResumeTiming();

        std::optional<ChatLog> log = following.poll();
        chatSize = log->items().size();
        grownBy += lines;
    }
    state.counters["items"] = static_cast<double>(startItems);
    state.counters["heap_B_per_poll"] =
        static_cast<double>(bench::HeapCounter::allocated - allocatedBefore - untimedAllocations) /
        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    benchmark::DoNotOptimize(chatSize);
}
BENCHMARK(BM_PollAddingLines)->ArgsProduct({{100, 1000, 10000}, {1, 10, 100}})->Unit(benchmark::kMicrosecond);

std::vector<TranscriptEntry> entriesOf(const std::string& lines) {
    std::vector<TranscriptEntry> entries;
    for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        for (TranscriptEntry& entry :
             TranscriptParser::parse(std::string_view(lines).substr(start, end - start))) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// What the node does next with a polled chat: the files its edits changed are merged into the
// session's list. Over a chat of about range(0) items whose every call edits one of 50 files, each
// poll adds ten lines (untimed) and the merge alone is timed.
void BM_MergeChangedFiles(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    const std::vector<TranscriptEntry> start = entriesOf(sessionLines(0, linesForItems(items), "Edit", 50));
    ChatLog log;
    FileChanges changes;
    std::size_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (written == 0 || written > linesForItems(items) + std::max<std::size_t>(items / 10, 10)) {
            log = ChatLog::empty().appending(start);
            changes = FileChanges::empty().merging(log);
            written = linesForItems(items);
        }
        log.append(entriesOf(sessionLines(written, 10, "Edit", 50)));
        written += 10;
        state.ResumeTiming();
        changes = std::move(changes).merging(log);
    }
    state.counters["files"] = static_cast<double>(changes.ordered.size());
}
BENCHMARK(BM_MergeChangedFiles)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
