// A Read of a large file posts its whole content back in the PostToolUse hook's tool
// response, which the node reads only for a sub-agent id. Measures what one such hook costs
// from body bytes to a routed message.
#include "Core/HookRouter.h"
#include "Platform/JSONText.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vantle;

// A PostToolUse body as claude sends it for a Read, with `contentBytes` of file text in the
// tool response (lines of source code, escaped as JSON strings are).
std::string readHookBody(std::size_t contentBytes) {
    std::string content;
    const std::string line =
        "    if (value->kind() == JSONValue::Kind::object) { return \"\\\"quoted\\\"\"; }\n";
    while (content.size() < contentBytes)
        content += line;
    content.resize(contentBytes);
    nlohmann::json body{
        {"session_id", "45b02096-a37b-4737-b70c-54df89c5a279"},
        {"transcript_path", "/home/dev/.claude/projects/-home-dev-project/45b02096.jsonl"},
        {"cwd", "/home/dev/project"},
        {"permission_mode", "default"},
        {"hook_event_name", "PostToolUse"},
        {"tool_name", "Read"},
        {"tool_input", {{"file_path", "/home/dev/project/big.cpp"}}},
        {"tool_response",
         {{"type", "text"},
          {"file", {{"filePath", "/home/dev/project/big.cpp"}, {"content", content}, {"numLines", 16000}}}}},
        {"tool_use_id", "toolu_01"},
        {"duration_ms", 12},
    };
    return JSONText::write(body);
}

void BM_HookDecode(benchmark::State& state) {
    const std::string body = readHookBody(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto envelope = HookEnvelope::decode(body);
        benchmark::DoNotOptimize(envelope);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_HookDecode)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_HookRoute(benchmark::State& state) {
    const std::string body = readHookBody(1 << 20);
    for (auto _ : state) {
        auto routed =
            HookRouter::route({"/hook/7997aa18-faf4-436f-bbf2-5e4d5e254d20", "token", body}, "token");
        benchmark::DoNotOptimize(routed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_HookRoute)->Unit(benchmark::kMicrosecond);

} // namespace
