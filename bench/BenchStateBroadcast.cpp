// A change of the node-wide state goes to every authenticated device as one "state" message. Measures one
// such broadcast to 1 and to 20 devices, through the devices' own send path with a sink that takes the
// message and lets it go: `BM_StateEncodedForEachDevice` encodes the message again for every device, as
// each device's `send` does alone; `BM_StateEncodedOnce` is the node's way, `ConnectedDevice::sendToEach`,
// which encodes it once and hands every device the same bytes.
#include "VantleNodeKit/Node/Hosting/ConnectedDevice.h"
#include "Wire/ServerMessage.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vantle;

// A device that takes every message at once, as a reading phone's queue would.
class TakingSink final : public DeviceSink {
public:
    bool sendText(Message text) override {
        benchmark::DoNotOptimize(text->size());
        return true;
    }
    bool sendOutput(Message, Written, Stream) override { return true; }
    std::size_t withdrawOutput(Stream) override { return 0; }
    void close() override {}
    bool isClosed() const override { return false; }
};

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A busy PC: 4 workspaces of 5 sessions each, with titles and last answers of a usual length.
ServerMessage busyState() {
    WireState state;
    state.nodeID = UUID::random();
    state.nodeName = "개발용 PC";
    state.os = "Linux 6.1.0";
    state.setup = WireState::Setup::ready;
    state.claudeVersion = "2.1.3 (Claude Code)";
    state.account = "dev@example.com";
    for (int w = 0; w < 4; ++w) {
        WireWorkspace workspace{UUID::random(), "project-" + std::to_string(w),
                                "/home/dev/project-" + std::to_string(w), "main", {}, std::nullopt};
        for (int s = 0; s < 5; ++s) {
            workspace.sessions.push_back(WireSession{
                .id = UUID::random(),
                .title = "로그인 화면의 오류 처리를 고쳐 줘 " + std::to_string(s),
                .display = {.state = s % 2 ? WireDisplay::State::working : WireDisplay::State::idle},
                .lastMessage = repeated("테스트를 모두 통과했어요. ", 12),
                .runningAgents = s % 3,
            });
        }
        state.workspaces.push_back(std::move(workspace));
    }
    return {ServerMessage::State{std::move(state)}};
}

std::vector<std::shared_ptr<ConnectedDevice>> devices(std::int64_t count) {
    std::vector<std::shared_ptr<ConnectedDevice>> made;
    for (std::int64_t i = 0; i < count; ++i)
        made.push_back(std::make_shared<ConnectedDevice>(std::make_shared<TakingSink>()));
    return made;
}

void report(benchmark::State& run, const ServerMessage& message) {
    run.counters["message bytes"] = static_cast<double>(message.encoded().size());
    run.counters["broadcasts/s"] = benchmark::Counter(static_cast<double>(run.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_StateEncodedForEachDevice(benchmark::State& run) {
    const ServerMessage message = busyState();
    const auto clients = devices(run.range(0));
    for (auto _ : run) {
        for (const auto& client : clients)
            client->send(message);
    }
    report(run, message);
}

void BM_StateEncodedOnce(benchmark::State& run) {
    const ServerMessage message = busyState();
    const auto clients = devices(run.range(0));
    for (auto _ : run)
        ConnectedDevice::sendToEach(clients, message);
    report(run, message);
}

BENCHMARK(BM_StateEncodedForEachDevice)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateEncodedOnce)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace
