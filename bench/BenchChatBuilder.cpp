// The node builds a session's wire chat again after every transcript poll or hook that changed it, and
// sends the delta from the list sent before. Measures that step after one appended item, for chats of
// 100, 1,000 and 10,000 items: with the chat builder that keeps each item's wire form (its cost should
// not grow with the chat), and, for contrast, a whole build and ChatDelta::between.
#include "VantleNodeKit/WireBuilders/WireChatBuilder.h"
#include "VantleNodeKit/WireBuilders/WireSegmentBuilder.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace vantle;

const std::optional<std::string> folder = "/home/dev/project";

std::string filler(std::size_t bytes, std::string_view line) {
    std::string text;
    while (text.size() < bytes) {
        text += line;
    }
    return text;
}

ChatItem tool(const std::string& id, std::string name, std::string input, std::size_t resultBytes) {
    ChatTool call{
        .id = id, .toolUseID = "toolu_" + id, .name = std::move(name), .input = *JSONValue::decode(input)};
    call.result =
        ToolResultContent{ToolResultContent::Text{filler(resultBytes, "    let value = compute(x);\n")}};
    return {std::move(call)};
}

// Item `serial` of a session's typical course: a prompt, an answer, a run of reads, searches and
// commands with their results, an edit with its recorded patch, an answer.
ChatItem item(std::size_t serial) {
    const std::string id = "item-" + std::to_string(serial);
    const std::string path = R"("/home/dev/project/src/file)" + std::to_string(serial % 50) + R"(.rs")";
    switch (serial % 10) {
    case 0:
        return {ChatItem::User{id, filler(200, "이 함수를 고쳐 줘. ")}};
    case 1:
    case 9:
        return {ChatItem::Assistant{id, filler(1000, "The change keeps the old behaviour. ")}};
    case 2:
    case 3:
    case 4:
        return tool(id, "Read", R"({"file_path":)" + path + "}", 4000);
    case 5:
        return tool(id, "Grep", R"({"pattern":"compute","path":"/home/dev/project"})", 1000);
    case 6:
        return tool(id, "Bash", R"({"command":"cargo test","description":"Run the tests"})", 2000);
    case 7: {
        ChatItem edit =
            tool(id, "Edit", R"({"file_path":)" + path + R"(,"old_string":"a","new_string":"b"})", 100);
        std::get<ChatTool>(edit.value).patch = {DiffHunk{12,
                                                         {{DiffLine::Kind::context, "fn main() {"},
                                                          {DiffLine::Kind::removed, "    old();"},
                                                          {DiffLine::Kind::added, "    new();"},
                                                          {DiffLine::Kind::context, "}"}}}};
        return edit;
    }
    default:
        return tool(id, "Bash", R"({"command":"git status"})", 300);
    }
}

ChatItems chat(std::size_t count) {
    ChatItems items;
    ChatItems::Editor editor(items);
    for (std::size_t serial = 0; serial < count; ++serial) {
        editor.push_back(item(serial));
    }
    return items;
}

void append(ChatItems& items, std::size_t serial) {
    ChatItems::Editor editor(items);
    editor.push_back(item(serial));
}

// Times only `step`; every so often the chat goes back to its starting length so that it stays near
// the size measured.
template <class Step>
void measureAppends(benchmark::State& state, Step step) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const ChatItems start = chat(count);
    const std::size_t appendsBeforeReset = std::clamp<std::size_t>(count / 10, 1, 64);
    ChatItems items = start;
    std::size_t appended = 0;
    std::size_t deltaSegments = 0;
    step(start);
    for (auto _ : state) {
        if (appended == appendsBeforeReset) {
            items = start;
            appended = 0;
            step(items);
        }
        append(items, count + appended++);
        const auto begin = std::chrono::steady_clock::now();
        deltaSegments += step(items);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    state.counters["delta_segments"] =
        benchmark::Counter(static_cast<double>(deltaSegments), benchmark::Counter::kAvgIterations);
}

void BM_ChatBuilderAppend(benchmark::State& state) {
    WireChatBuilder builder;
    measureAppends(state, [&](const ChatItems& items) {
        auto delta = builder.update(items, folder);
        benchmark::DoNotOptimize(delta);
        return delta ? delta->segments.size() : 0;
    });
}
BENCHMARK(BM_ChatBuilderAppend)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_WholeBuildAndBetweenAppend(benchmark::State& state) {
    std::vector<WireSegment> sent;
    measureAppends(state, [&](const ChatItems& items) {
        std::vector<WireSegment> built = WireSegmentBuilder::build(items, folder);
        auto delta = ChatDelta::between(sent, built);
        benchmark::DoNotOptimize(delta);
        sent = std::move(built);
        return delta ? delta->segments.size() : 0;
    });
}
BENCHMARK(BM_WholeBuildAndBetweenAppend)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
