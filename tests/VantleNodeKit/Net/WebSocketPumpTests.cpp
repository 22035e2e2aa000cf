#include "Platform/Socket.h"
#include "Platform/SocketError.h"
#include "Platform/posix/DescriptorNumber.h"
#include "VantleNodeKit/Net/WebSocketPump.h"
#include "VantleNodeKit/Transport/WebSocketFrameReader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

namespace vantle::WebSocketPumpTests {
namespace {

using namespace std::chrono_literals;
using Opcode = WebSocketCodec::Opcode;

void setBuffer(const Socket& socket, int option, int bytes) {
    ::setsockopt(descriptorOf(socket.handle()), SOL_SOCKET, option, &bytes, sizeof bytes);
}

// Binary messages of 64 KiB, each filled with a letter that changes from one to the next, so that a lost,
// doubled or reordered one shows.
std::string piece(int number) {
    return std::string(64 * 1024, static_cast<char>('a' + number % 26));
}

} // namespace

// A machine floods a relayed device that reads slowly, with a text message in the middle: the device keeps
// its connection and gets every byte in order and the message too, because the flood waits for the device
// instead of filling the queue that would let it go.
TEST(WebSocketPump, ASlowDeviceSlowsTheFarSideInsteadOfBeingLetGo) {
    constexpr int pieces = 384; // 24 MiB
    auto listener = Socket::listen("127.0.0.1", 0, 4);
    const auto machine = Socket::connect("127.0.0.1", listener->localPort());
    const auto far = std::make_shared<WebSocket>(listener->accept(), true, "", WebSocket::SendLimits{});
    const auto device = Socket::connect("127.0.0.1", listener->localPort());
    const auto accepted = listener->accept();
    setBuffer(*device, SO_RCVBUF, 16 * 1024);
    setBuffer(*accepted, SO_SNDBUF, 16 * 1024);
    // Without the pacing, this queue limit far below the flood would end the device's connection.
    const auto near =
        std::make_shared<WebSocket>(accepted, false, "", WebSocket::SendLimits{.maxQueuedBytes = 2 << 20});
    std::thread pump([&] { WebSocketPump::join(near, far, 256 * 1024); });

    std::thread flood([&] {
        try {
            for (int number = 0; number < pieces; ++number) {
                machine->write(WebSocketCodec::encode(Opcode::binary, piece(number)));
                if (number == pieces / 2)
                    machine->write(WebSocketCodec::encode(Opcode::text, "halfway"));
            }
        } catch (const SocketError&) {
            // The relay let go of the device and then of this side: what the device got shows it.
        }
        machine->close();
    });

    std::string received;
    std::vector<std::string> texts;
    WebSocketFrameReader frames;
    for (;;) {
        std::optional<std::string> bytes;
        try {
            bytes = device->read(16 * 1024);
        } catch (const SocketError&) {
        }
        if (!bytes)
            break;
        frames.append(*bytes);
        while (auto frame = frames.next()) {
            if (frame->opcode == Opcode::text)
                texts.push_back(frame->payload);
            else
                received += frame->payload;
        }
        std::this_thread::sleep_for(1ms);
    }
    flood.join();
    device->close();
    pump.join();

    std::string sent;
    for (int number = 0; number < pieces; ++number)
        sent += piece(number);
    EXPECT_EQ(texts, std::vector<std::string>{"halfway"});
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_NE(near->end(), WebSocket::End::overflowed);
}

} // namespace vantle::WebSocketPumpTests
