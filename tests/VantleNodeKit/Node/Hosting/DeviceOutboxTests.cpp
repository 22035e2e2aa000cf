#include "VantleNodeKit/Node/Hosting/DeviceOutbox.h"

#include "Support/SocketPairDevice.h"

#include <gtest/gtest.h>
#include <thread>

namespace vantle {

namespace {

using namespace std::chrono_literals;

DeviceSink::Message message(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

} // namespace

TEST(DeviceOutbox, WritesMessagesInOrder) {
    test::SocketPairDevice device;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        const std::string text = "message " + std::to_string(i) + "\n";
        expected += text;
        ASSERT_TRUE(i % 2 ? device.outbox->sendText(message(text)) : device.outbox->sendBinary(message(text)));
    }
    EXPECT_EQ(device.read(expected.size()), expected);
    EXPECT_FALSE(device.outbox->isClosed());
}

// A device that stops reading fills its socket, then its queue; then it is closed, and sending to it
// returns at once all along.
TEST(DeviceOutbox, ADeviceThatStopsReadingIsClosedWhenItsQueueIsFull) {
    test::SocketPairDevice device(DeviceOutbox::Limits{.queuedBytes = 1024 * 1024});
    const auto chunk = message(std::string(64 * 1024, 'x'));
    int sent = 0;
    while (device.outbox->sendBinary(chunk) && sent < 1000)
        ++sent;
    EXPECT_LT(sent, 1000);
    EXPECT_TRUE(device.outbox->isClosed());
    EXPECT_FALSE(device.outbox->sendText(message("after")));
    // The connection itself was shut down, so the far end sees its end after what arrived.
    while (!device.read(64 * 1024).empty()) {
    }
}

TEST(DeviceOutbox, AWriteStuckPastTheStallLimitClosesTheDevice) {
    test::SocketPairDevice device(DeviceOutbox::Limits{.stall = 100ms});
    const auto chunk = message(std::string(1024 * 1024, 'x'));
    ASSERT_TRUE(device.outbox->sendBinary(chunk));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(device.outbox->sendBinary(message("more")));
    EXPECT_TRUE(device.outbox->isClosed());
}

TEST(DeviceOutbox, AFailedWriteClosesTheDevice) {
    test::SocketPairDevice device;
    device.far.reset();
    for (int attempt = 0; attempt < 100 && !device.outbox->isClosed(); ++attempt) {
        device.outbox->sendText(message("into nothing"));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(device.outbox->isClosed());
}

} // namespace vantle
