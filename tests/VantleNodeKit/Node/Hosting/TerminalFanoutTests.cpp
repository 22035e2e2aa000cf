#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"

#include "Support/RecordingSink.h"
#include "VantleNodeKit/Net/Ports/TunnelPeers.h"
#include "VantleNodeKit/Node/Hosting/HeadlessScreen.h"
#include "Wire/ServerMessage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace vantle::TerminalFanoutTests {

namespace {

const UUID terminal = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();

struct Device {
    std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
    std::shared_ptr<ConnectedDevice> client = std::make_shared<ConnectedDevice>(sink);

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

// What a device's terminal shows once it has been fed `bytes`, through the engine the node's own screen uses.
std::vector<std::string> rendered(std::string_view bytes) {
    HeadlessScreen screen(80, 24);
    screen.feed(bytes);
    return screen.lines();
}

std::string lines(int from, int to) {
    std::string bytes;
    for (int line = from; line < to; ++line)
        bytes += "line " + std::to_string(line) + " \x1b[1;32m컴파일 ok\x1b[0m\r\n";
    return bytes;
}

// A device that reads slowly is sent nothing more once its backlog passes the limit; when all it was sent
// has gone out, it gets the terminal's current state in one frame and live output again. Its terminal then
// shows what the terminal shows, while a device that keeps up gets every byte in order.
TEST(TerminalFanout, ADeviceThatFallsBehindCatchesUpWithTheCurrentState) {
    struct Case {
        const char* name;
        int lines;            // of output while the slow device reads nothing
        bool fromLineStart;   // the newest output is cut to a line's start
    };
    for (const Case& test : {Case{"short record", 4000, false}, Case{"long record", 40000, true}}) {
        SCOPED_TRACE(test.name);
        constexpr std::size_t backlog = 64 * 1024;
        TerminalFanout fanout(terminal, TerminalFanout::ringCapacity, {.minBacklog = backlog, .maxBacklog = backlog});
        Device slow, fast;
        fanout.attach(slow.client);
        fanout.attach(fast.client);
        std::string output;
        for (int line = 0; line < test.lines; line += 10) {
            const std::string chunk = lines(line, line + 10);
            fanout.output(chunk);
            output += chunk;
            fast.sink->deliver();
        }
        EXPECT_EQ(fast.received(), output);

        // It was sent about as much as the limit, and nothing since.
        const std::size_t sentWhileBehind = slow.sink->binaryMessages().size();
        std::size_t queued = 0;
        for (const std::string& frame : slow.sink->binaryMessages())
            queued += frame.size();
        EXPECT_LE(queued, backlog);
        EXPECT_GT(queued + 1000, backlog);
        fanout.output("more\r\n");
        output += "more\r\n";
        EXPECT_EQ(slow.sink->binaryMessages().size(), sentWhileBehind);

        EXPECT_EQ(slow.sink->deliver(), sentWhileBehind);
        ASSERT_EQ(slow.sink->binaryMessages().size(), sentWhileBehind + 1);
        const std::string catchUp = slow.sink->binaryMessages().back().substr(16);
        ASSERT_TRUE(catchUp.starts_with(TerminalFanout::reset));
        const std::string newest = catchUp.substr(TerminalFanout::reset.size());
        EXPECT_TRUE(output.ends_with(newest));
        if (test.fromLineStart) {
            EXPECT_LE(newest.size(), TerminalFanout::catchUpBytes);
            EXPECT_TRUE(newest.starts_with("line ")) << newest.substr(0, 20);
        } else {
            EXPECT_EQ(newest, output);
        }
        EXPECT_EQ(rendered(slow.received()), rendered(output));

        // Live again once the current state has gone out.
        slow.sink->deliver();
        fanout.output("live");
        EXPECT_EQ(slow.sink->binaryMessages().back().substr(16), "live");
        EXPECT_FALSE(slow.sink->isClosed());
    }
}

// A clock that moves only when the test says.
struct FakeClock {
    TerminalFanout::Clock::time_point now = TerminalFanout::Clock::time_point(std::chrono::hours(1));
    std::function<TerminalFanout::Clock::time_point()> reader() {
        return [this] { return now; };
    }
};

// The terminal writes a chunk every 10 ms to two devices; one stops reading after a while, the other reads
// everything at once. The one that stops is skipped ahead only once what waits for it is more than the
// terminal wrote over the last second and more than the minimum, or more than the most a device may hold;
// the one that reads gets every byte in every case.
TEST(TerminalFanout, ADeviceIsSkippedAheadOnlyWhenItIsReallyBehind) {
    struct Case {
        const char* name;
        std::size_t chunk;
        int readChunks;   // before it stops reading
        int unreadChunks; // after
        bool skipped;
    };
    for (const Case& test : {Case{"half a second's pause in a flood", 16 * 1024, 100, 50, false},
                             Case{"two seconds' pause in a flood", 16 * 1024, 100, 200, true},
                             Case{"three seconds behind a quiet terminal", 512, 0, 300, false},
                             Case{"past the most a device may hold, within a second", 256 * 1024, 0, 20, true}}) {
        SCOPED_TRACE(test.name);
        FakeClock clock;
        TerminalFanout fanout(terminal, TerminalFanout::ringCapacity,
                              {.minBacklog = 256 * 1024, .maxBacklog = 4 << 20, .now = clock.reader()});
        Device stopping, reading;
        fanout.attach(stopping.client);
        fanout.attach(reading.client);
        reading.sink->deliver(); // its replay
        std::string output;
        for (int chunk = 0; chunk < test.readChunks + test.unreadChunks; ++chunk) {
            const std::string bytes = numbered(static_cast<int>(test.chunk / 4)).substr(0, test.chunk);
            fanout.output(bytes);
            output += bytes;
            reading.sink->deliver();
            if (chunk < test.readChunks)
                stopping.sink->deliver();
            clock.now += std::chrono::milliseconds(10);
        }
        EXPECT_EQ(reading.received(), output);
        EXPECT_EQ(stopping.received() != output, test.skipped);

        // It is kept, and once what it was sent has gone out it is up to date again.
        stopping.sink->deliver();
        const std::string last = stopping.sink->binaryMessages().back().substr(16);
        EXPECT_EQ(last.starts_with(TerminalFanout::reset), test.skipped);
        EXPECT_FALSE(stopping.sink->isClosed());
        stopping.sink->deliver();
        fanout.output("live");
        EXPECT_EQ(stopping.sink->binaryMessages().back().substr(16), "live");
    }
}

// Skipping a device ahead is logged with its name and how far behind it was, at most once per device and
// terminal in the log's interval however often it falls behind meanwhile.
TEST(TerminalFanout, ASkipAheadIsLoggedWithTheDeviceAndHowFarBehindAtMostOnceAnInterval) {
    test::CapturedLog log;
    FakeClock clock;
    TerminalFanout fanout(terminal, TerminalFanout::ringCapacity,
                          {.window = std::chrono::seconds(1),
                           .minBacklog = 100 * 1024,
                           .maxBacklog = 100 * 1024,
                           .logInterval = std::chrono::seconds(5),
                           .now = clock.reader()});
    Device phone, other;
    phone.client->setDevice(Pairing::Device{UUID::random(), "폰", "hash", {}, std::nullopt});
    fanout.attach(phone.client);
    fanout.attach(other.client);
    const auto fallBehind = [&] {
        for (int chunk = 0; chunk < 30; ++chunk) {
            fanout.output(std::string(8 * 1024, 'x'));
            clock.now += std::chrono::milliseconds(100);
        }
        phone.sink->deliver();
        other.sink->deliver();
        clock.now += std::chrono::seconds(1);
    };
    const std::string line = "INFO 터미널 출력을 따라오지 못한 기기를 지금 화면으로 건너뛰게 했어요 (폰, 터미널 " +
                             terminal.upper() + "): 받지 않은 출력 ";
    const std::string unnamed = "(" + std::string(ConnectedDevice::unnamed) + ", 터미널 ";

    fallBehind();
    EXPECT_EQ(log.occurrences(line), 1u) << log.text();
    // 12 frames of 8 KiB waited for it, where the terminal wrote 9 or 10 in the last second.
    EXPECT_EQ(log.occurrences(line + "0.1 MiB, 이 터미널 출력의 약 1.2초 분량\n"), 1u) << log.text();
    EXPECT_EQ(log.occurrences(unnamed), 1u) << log.text();
    fallBehind(); // less than 4 s after the first
    EXPECT_EQ(log.occurrences(line), 1u) << log.text();
    fallBehind(); // more than 6 s after it
    EXPECT_EQ(log.occurrences(line), 2u) << log.text();
    EXPECT_EQ(log.occurrences(unnamed), 2u) << log.text();
}

// An interrupt drops what is queued for every device and has not gone out, as the terminal drops the output
// it holds: the devices that lost output get the terminal's current state and what follows, and end on the
// terminal's screen; a device that had nothing waiting loses nothing.
TEST(TerminalFanout, AnInterruptDropsTheQueuedOutputOfEveryDevice) {
    TerminalFanout fanout(terminal);
    Device typing, watching, keepingUp;
    for (const Device* device : {&typing, &watching, &keepingUp})
        fanout.attach(device->client);
    // Past what a catch-up carries, within the backlog limit.
    std::string output;
    for (int line = 0; output.size() < 2 * TerminalFanout::catchUpBytes; line += 10) {
        const std::string chunk = lines(line, line + 10);
        fanout.output(chunk);
        output += chunk;
        keepingUp.sink->deliver();
    }

    fanout.discardQueuedOutput();
    const std::string prompt = "^C\r\n$ ";
    fanout.output(prompt);
    output += prompt;
    for (const Device* device : {&typing, &watching}) {
        const std::vector<std::string> frames = device->sink->binaryMessages();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_TRUE(frames[0].substr(16).starts_with(TerminalFanout::reset));
        EXPECT_LE(frames[0].size(), 16 + TerminalFanout::reset.size() + TerminalFanout::catchUpBytes);
        EXPECT_EQ(frames[1].substr(16), prompt);
        EXPECT_EQ(rendered(device->received()), rendered(output));
    }
    EXPECT_EQ(keepingUp.received(), output);
}

// Frames that go out after a device detached, or attached afresh, count for nothing: a device that fell
// behind and left is sent nothing more, and one that attaches again starts from its replay.
TEST(TerminalFanout, ADeviceThatLeavesWhileBehindIsSentNothingMore) {
    TerminalFanout fanout(terminal, TerminalFanout::ringCapacity, {.minBacklog = 100, .maxBacklog = 100});
    Device device;
    fanout.attach(device.client);
    for (int line = 0; line < 20; ++line)
        fanout.output(lines(line, line + 1));
    const std::size_t sent = device.sink->binaryMessages().size();
    ASSERT_LT(sent, 20u);
    fanout.detach(device.client->id());
    device.sink->deliver();
    EXPECT_EQ(device.sink->binaryMessages().size(), sent);

    fanout.attach(device.client);
    fanout.attach(device.client);
    device.sink->deliver();
    fanout.output("after");
    const auto frames = device.sink->binaryMessages();
    ASSERT_EQ(frames.size(), sent + 3);
    EXPECT_EQ(frames.back().substr(16), "after");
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

TEST(ConnectedDevice, KeepsTheDeviceStateAndLogsAndDropsMessagesThatCannotBeEncoded) {
    test::CapturedLog log;
    Device device;
    ConnectedDevice& client = *device.client;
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
    EXPECT_EQ(log.occurrences(" ERROR 기기에 보낼 \"files\" 메시지를 만들지 못해 보내지 않았어요: "), 1u) << log.text();

    // A device whose queue of text cannot take more is let go.
    device.sink->refuseMore();
    client.send(ServerMessage{ServerMessage::Error{"가득 찼어요"}});
    EXPECT_TRUE(device.sink->isClosed());
}

TEST(ConnectedDevice, SendsEachDeviceTheSameBytesEncodedOnce) {
    test::CapturedLog log;
    std::vector<Device> devices(3);
    devices[2].sink->refuseMore();
    std::vector<std::shared_ptr<ConnectedDevice>> clients;
    for (const Device& device : devices)
        clients.push_back(device.client);

    ConnectedDevice::sendToEach(clients, ServerMessage{ServerMessage::Error{"모두에게"}});
    const auto first = devices[0].sink->textBuffers();
    const auto second = devices[1].sink->textBuffers();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0], second[0]) << "encoded once, the one buffer goes to each";
    EXPECT_EQ(ServerMessage::decode(*first[0]).value(), ServerMessage{ServerMessage::Error{"모두에게"}});
    // A full device is let go, the others are not.
    EXPECT_TRUE(devices[2].sink->isClosed());
    EXPECT_FALSE(devices[0].sink->isClosed());

    // A message that cannot be encoded reaches nobody, and the log says so once.
    ServerMessage::Files files;
    files.entries.push_back(WireFileEntry{.name = "a", .path = "/a", .modifiedAt = WireDate{std::nan("")}});
    ConnectedDevice::sendToEach(clients, ServerMessage{files});
    EXPECT_EQ(devices[0].sink->textMessages().size(), 1u);
    EXPECT_EQ(log.occurrences(" ERROR 기기에 보낼 \"files\" 메시지를 만들지 못해 보내지 않았어요: "), 1u) << log.text();
}

} // namespace vantle::TerminalFanoutTests
