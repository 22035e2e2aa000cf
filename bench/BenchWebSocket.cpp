// WebSocket frames as devices send them. Typing sends many tiny masked frames, which one
// read can hold by the thousand: taking them off the receive buffer must cost time in
// step with the read, not with its square. File uploads and pastes send large masked
// frames: measured at 64 KiB a frame, in the codec alone and between a client and a
// server connection over loopback.
#include "VantleNodeKit/Transport/HTTPServer.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vantle;
using Opcode = WebSocketCodec::Opcode;

constexpr WebSocketCodec::Mask mask{0x37, 0xfa, 0x21, 0x3d};
constexpr std::size_t largeFrame = 64 << 10;

// `count` masked binary frames of a few typed bytes each, as one stream.
std::string typedFrames(std::size_t count) {
    std::string stream;
    for (std::size_t i = 0; i < count; ++i) {
        stream += WebSocketCodec::encode(Opcode::binary, "ls -la\r", true, mask);
    }
    return stream;
}

// All the frames of one read, appended at once and taken off one by one.
void BM_SmallFramesFromOneRead(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string read = typedFrames(count);
    for (auto _ : state) {
        WebSocketFrameReader reader;
        reader.append(read);
        std::size_t frames = 0;
        while (auto frame = reader.next()) {
            benchmark::DoNotOptimize(frame);
            ++frames;
        }
        if (frames != count) {
            state.SkipWithError("frames lost");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetComplexityN(static_cast<std::int64_t>(count));
}
BENCHMARK(BM_SmallFramesFromOneRead)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// A client's send: the frame built and its payload masked.
void BM_MaskedFrameEncode64KiB(benchmark::State& state) {
    const std::string payload(largeFrame, 'p');
    for (auto _ : state) {
        std::string frame = WebSocketCodec::encode(Opcode::binary, payload, true, mask);
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeFrame));
}
BENCHMARK(BM_MaskedFrameEncode64KiB);

// A server's receive: masked frames taken off the buffer and unmasked, 16 from one read.
void BM_MaskedFrameDecode64KiB(benchmark::State& state) {
    const std::string frame =
        WebSocketCodec::encode(Opcode::binary, std::string(largeFrame, 'p'), true, mask);
    std::string read;
    for (int i = 0; i < 16; ++i) {
        read += frame;
    }
    for (auto _ : state) {
        WebSocketFrameReader reader;
        reader.append(read);
        while (auto decoded = reader.next()) {
            benchmark::DoNotOptimize(decoded);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 16 * largeFrame));
}
BENCHMARK(BM_MaskedFrameDecode64KiB);

// Accepts every WebSocket and sends back its text messages.
struct SyncOwner : HTTPServerOwner {
    RequestAdmission admit(const HTTPServerRequest&, const std::optional<std::string>&) override { return {}; }
    std::optional<HTTPServerResponse> answerAtOnce(const HTTPServerRequest&, int) override { return std::nullopt; }
    void serve(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request, int) override {
        auto socket = WebSocket::accept(connection, request);
        while (socket) {
            std::optional<WebSocket::Message> message = socket->receive();
            if (!message) {
                break;
            }
            if (message->isText()) {
                socket->sendText(message->data);
            }
        }
    }
};

// Our client sends 64 masked 64 KiB frames to our server connection, which answers a
// final "sync" once it has received them all: the whole path of both connections.
void BM_MaskedFramesOverLoopback64KiB(benchmark::State& state) {
    const auto owner = std::make_shared<SyncOwner>();
    HTTPServer server("127.0.0.1", 0, owner);
    std::uint16_t port = server.start();
    auto client = WebSocket::connect("127.0.0.1", port, "/", {}, 10);
    const std::string payload(largeFrame, 'p');
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            client->sendBinary(payload);
        }
        client->sendText("sync");
        if (client->receive() != WebSocket::Message::text("sync")) {
            state.SkipWithError("connection lost");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * largeFrame));
    client->close();
    server.stop();
}
BENCHMARK(BM_MaskedFramesOverLoopback64KiB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
