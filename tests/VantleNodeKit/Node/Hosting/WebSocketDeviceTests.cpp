#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"
#include "VantleNodeKit/Node/Hosting/WebSocketDevice.h"
#include "VantleNodeKit/Transport/Socket.h"
#include "VantleNodeKit/Transport/WebSocket.h"
#include "Wire/ServerMessage.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

namespace vantle {

namespace {

const UUID terminal = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();

void setBuffer(const Socket& socket, int option, int bytes) {
    ::setsockopt(socket.descriptor(), SOL_SOCKET, option, &bytes, sizeof bytes);
}

// A device at the far end of a loopback connection, spoken to over WebSocket; its own WebSocket reads
// what it is sent on a thread of its own, unless it never reads at all.
struct Device {
    std::shared_ptr<Socket> far;
    std::shared_ptr<ScreenClient> client;
    std::string terminalBytes;
    std::vector<std::string> texts;
    std::thread reader;

    Device(Socket& listener, WebSocket::SendLimits limits, bool reads) {
        far = Socket::connect("127.0.0.1", listener.localPort());
        auto near = listener.accept();
        if (!reads) {
            // Small buffers, so that what the device leaves unread piles up in the node's queue soon.
            setBuffer(*far, SO_RCVBUF, 16 * 1024);
            setBuffer(*near, SO_SNDBUF, 16 * 1024);
        }
        client = std::make_shared<ScreenClient>(
            std::make_shared<WebSocketDevice>(std::make_shared<WebSocket>(near, false, "", limits)));
        if (reads)
            reader = std::thread(
                [this, own = std::make_shared<WebSocket>(far, true, "", WebSocket::SendLimits{})] {
                    while (const auto message = own->receive()) {
                        if (message->isText())
                            texts.push_back(message->data);
                        else
                            terminalBytes += message->data.substr(16);
                    }
                });
    }

    // Waits until the node's end has closed the connection and everything before reached the device.
    void finish() {
        if (reader.joinable())
            reader.join();
    }
};

std::string output(std::size_t size) {
    std::string bytes;
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "line " + std::to_string(line) + " 컴파일 \x1b[32mok\x1b[0m\r\n";
    bytes.resize(size);
    return bytes;
}

} // namespace

// A device that never reads is let go once its queue is full; the devices that read get every byte of a
// flood of output, and the terminal's reader never waits for anyone.
TEST(WebSocketDevice, AStalledDeviceIsClosedWhileTheOthersKeepReceiving) {
    auto listener = Socket::listen("127.0.0.1", 0, 8);
    // The readers' queues hold the whole flood, however their threads are scheduled.
    Device first(*listener, {}, true), second(*listener, {}, true);
    Device stalled(*listener, {.maxQueuedBytes = 512 * 1024}, false);
    TerminalFanout fanout(terminal);
    fanout.output("before");
    for (Device* device : {&first, &stalled, &second})
        fanout.attach(device->client);

    const std::string flood = output(8 * 1024 * 1024);
    for (std::size_t at = 0; at < flood.size(); at += 4096)
        fanout.output(std::string_view(flood).substr(at, 4096));
    EXPECT_TRUE(stalled.client->sink().isClosed());

    for (Device* device : {&first, &second}) {
        EXPECT_FALSE(device->client->sink().isClosed());
        device->client->send(ServerMessage{ServerMessage::Error{"끝"}});
        device->client->sink().close();
        device->finish();
        EXPECT_EQ(device->terminalBytes, "before" + flood);
        ASSERT_EQ(device->texts.size(), 1u);
        EXPECT_NE(device->texts[0].find("끝"), std::string::npos);
    }
    EXPECT_EQ(fanout.attached().size(), 3u);
}

} // namespace vantle
