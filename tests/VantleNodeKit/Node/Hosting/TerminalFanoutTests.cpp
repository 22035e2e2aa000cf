#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"

#include "Support/RecordingSink.h"
#include "Wire/ServerMessage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace vantle {

namespace {

const UUID terminal = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();

struct Device {
    std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
    std::shared_ptr<ScreenClient> client = std::make_shared<ScreenClient>(sink);

    // Every frame's bytes after the terminal's id, in order; checks each frame names the terminal.
    std::string received() const {
        std::string bytes;
        for (const std::string& frame : sink->binaryMessages()) {
            EXPECT_EQ(frame.substr(0, 16), std::string(terminal.bytes().begin(), terminal.bytes().end()));
            bytes += frame.substr(16);
        }
        return bytes;
    }
};

std::string numbered(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += std::to_string(i) + ";";
    return bytes;
}

} // namespace

TEST(TerminalFanout, ReplaysTheNewestOutputOnAttach) {
    struct Case {
        std::size_t output;
        std::size_t replayed;
    };
    for (const Case& test : {Case{0, 0}, Case{1000, 1000}, Case{3 * 1024 * 1024, TerminalFanout::ringCapacity}}) {
        TerminalFanout fanout(terminal);
        std::string output;
        for (std::size_t i = 0; output.size() < test.output; ++i)
            output += numbered(1000);
        output.resize(test.output);
        for (std::size_t at = 0; at < output.size(); at += 64 * 1024)
            fanout.output(std::string_view(output).substr(at, 64 * 1024));
        Device device;
        fanout.attach(device.client);
        ASSERT_EQ(device.sink->binaryMessages().size(), 1u);
        EXPECT_EQ(device.sink->binaryMessages()[0].size(), 16 + test.replayed);
        EXPECT_EQ(device.received(), output.substr(output.size() - test.replayed));
    }
}

TEST(TerminalFanout, AttachingTwiceReplaysTwiceAndListsOnce) {
    TerminalFanout fanout(terminal);
    fanout.output("ab");
    Device device;
    fanout.attach(device.client);
    fanout.attach(device.client);
    fanout.output("c");
    EXPECT_EQ(device.received(), "ababc");
    EXPECT_EQ(fanout.attached(), std::vector<UUID>{device.client->id()});
    fanout.detach(device.client->id());
    fanout.output("d");
    EXPECT_EQ(device.received(), "ababc");
}

TEST(TerminalFanout, AClearedRecordIsNotReplayedAndDevicesStay) {
    TerminalFanout fanout(terminal);
    Device early;
    fanout.attach(early.client);
    fanout.output("old process");
    fanout.clearRecord();
    fanout.output("new");
    Device late;
    fanout.attach(late.client);
    EXPECT_EQ(late.received(), "new");
    EXPECT_EQ(early.received(), "old processnew");
}

// A device that cannot take more is closed; the others keep receiving, and the closed one stays listed
// until its owner detaches it, with nothing more sent to it.
TEST(TerminalFanout, ADeviceThatFallsBehindIsClosedAndTheOthersGoOn) {
    TerminalFanout fanout(terminal);
    Device stalled, reading;
    fanout.attach(stalled.client);
    fanout.attach(reading.client);
    fanout.output("a");
    stalled.sink->refuseMore();
    fanout.output("b");
    fanout.output("c");
    EXPECT_TRUE(stalled.sink->isClosed());
    EXPECT_EQ(stalled.received(), "a");
    EXPECT_EQ(reading.received(), "abc");
    EXPECT_EQ(fanout.attached().size(), 2u);
}

// Whenever a device attaches while output flows, it gets every byte once: in the replay or in a frame.
TEST(TerminalFanout, EveryByteReachesEveryDeviceExactlyOnce) {
    TerminalFanout fanout(terminal, 1024 * 1024);
    const std::string output = numbered(20000);
    std::vector<Device> devices(8);
    std::thread producer([&] {
        std::mt19937 random(7);
        for (std::size_t at = 0; at < output.size();) {
            const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 300)(random);
            fanout.output(std::string_view(output).substr(at, length));
            at += length;
        }
    });
    for (Device& device : devices) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        fanout.attach(device.client);
    }
    producer.join();
    for (const Device& device : devices)
        EXPECT_EQ(device.received(), output);
}

TEST(ScreenClient, KeepsTheDeviceStateAndDropsMessagesThatCannotBeEncoded) {
    Device device;
    ScreenClient& client = *device.client;
    EXPECT_FALSE(client.isAuthenticated());
    EXPECT_TRUE(client.isActive());
    client.setDevice(Pairing::Device{terminal, "phone", "hash", {}, std::nullopt});
    client.setFocus(terminal);
    client.setActive(false);
    EXPECT_TRUE(client.isAuthenticated());
    EXPECT_EQ(client.focus(), terminal);
    EXPECT_FALSE(client.isActive());

    client.send(ServerMessage{ServerMessage::Error{"안 돼요"}});
    ServerMessage::Files files;
    files.entries.push_back(WireFileEntry{.name = "a", .path = "/a", .modifiedAt = WireDate{std::nan("")}});
    client.send(ServerMessage{files});
    ASSERT_EQ(device.sink->textMessages().size(), 1u);
    EXPECT_NE(device.sink->textMessages()[0].find("안 돼요"), std::string::npos);
    EXPECT_FALSE(device.sink->isClosed());
}

} // namespace vantle
