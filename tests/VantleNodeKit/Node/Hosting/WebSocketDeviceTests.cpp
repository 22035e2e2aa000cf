#include "Platform/Socket.h"
#include "Platform/SocketError.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Support/Eventually.h"
#include "Support/LockProbe.h"
#include "Support/ReturnsWatched.h"
#include "VantleNodeKit/Node/Hosting/HeadlessScreen.h"
#include "VantleNodeKit/Node/Hosting/PTYProcess.h"
#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"
#include "VantleNodeKit/Node/Hosting/WebSocketDevice.h"
#include "VantleNodeKit/Transport/WebSocket.h"
#include "VantleNodeKit/Transport/WebSocketFrameReader.h"
#include "Wire/ServerMessage.h"
#include "Wire/TerminalFrame.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace vantle::WebSocketDeviceTests {

namespace {

using namespace std::chrono_literals;

const UUID terminal = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();

void setBuffer(const Socket& socket, int option, int bytes) {
    ::setsockopt(descriptorOf(socket.handle()), SOL_SOCKET, option, &bytes, sizeof bytes);
}

using test::eventually;

// A device at the far end of a loopback connection, spoken to over WebSocket. It reads on a thread of its
// own, as fast as it can, or a small piece at a time with a pause after each, or never, or as fast as it can
// once it is told to resume, or as fast as it can but for one pause of 300 ms after its first MiB.
struct Device {
    enum class Reading { fast, slow, never, paused, pausingOnce };

    std::shared_ptr<Socket> far;
    std::shared_ptr<WebSocket> near;
    std::shared_ptr<ConnectedDevice> client;
    std::thread reader;
    mutable std::mutex lock;
    std::string terminalBytes;      // guarded by lock
    std::vector<std::string> texts; // guarded by lock
    std::size_t firstTextAfter = 0; // terminal bytes received before the first text; guarded by lock

    Device(Socket& listener, WebSocket::SendLimits limits, Reading reading) {
        far = Socket::connect("127.0.0.1", listener.localPort());
        auto accepted = listener.accept();
        if (reading != Reading::fast && reading != Reading::pausingOnce) {
            // Small buffers, so that what the device leaves unread piles up in the node's queue soon.
            setBuffer(*far, SO_RCVBUF, 16 * 1024);
            setBuffer(*accepted, SO_SNDBUF, 16 * 1024);
        }
        near = std::make_shared<WebSocket>(accepted, false, "", limits);
        client = std::make_shared<ConnectedDevice>(std::make_shared<WebSocketDevice>(near));
        if (reading != Reading::never)
            reader = std::thread([this, reading, resumed = resumed.get_future()] {
                if (reading == Reading::paused)
                    resumed.wait();
                read(reading);
            });
    }
    ~Device() {
        resume();
        near->close();
        far->close();
        if (reader.joinable())
            reader.join();
    }

    void resume() {
        std::call_once(resumedOnce, [this] { resumed.set_value(); });
    }

    std::string received() const {
        std::lock_guard guard(lock);
        return terminalBytes;
    }
    std::size_t receivedSize() const {
        std::lock_guard guard(lock);
        return terminalBytes.size();
    }
    // Waits until the terminal bytes end with `text` while they keep coming: a flood takes as long as the
    // machine needs, and only a device that receives nothing for the limit has hung.
    bool receivesUntil(std::string_view text) const {
        for (;;) {
            const std::size_t before = receivedSize();
            if (eventually([&] {
                    std::lock_guard guard(lock);
                    return terminalBytes.ends_with(text) || terminalBytes.size() != before;
                })) {
                std::lock_guard guard(lock);
                if (terminalBytes.ends_with(text))
                    return true;
                continue;
            }
            return false;
        }
    }
    std::vector<std::string> textMessages() const {
        std::lock_guard guard(lock);
        return texts;
    }
    std::size_t terminalBytesBeforeFirstText() const {
        std::lock_guard guard(lock);
        return firstTextAfter;
    }

private:
    std::promise<void> resumed;
    std::once_flag resumedOnce;

    void read(Reading reading) {
        const bool slowly = reading == Reading::slow;
        bool paused = reading != Reading::pausingOnce;
        WebSocketFrameReader frames;
        for (;;) {
            std::optional<std::string> bytes;
            try {
                bytes = far->read(slowly ? 16 * 1024 : 256 * 1024);
            } catch (const SocketError&) {
            }
            if (!bytes)
                return;
            frames.append(*bytes);
            while (auto frame = frames.next()) {
                std::lock_guard guard(lock);
                if (frame->opcode == WebSocketCodec::Opcode::text) {
                    if (texts.empty())
                        firstTextAfter = terminalBytes.size();
                    texts.push_back(frame->payload);
                } else {
                    EXPECT_EQ(TerminalFrame::decode(frame->payload).value().session, terminal);
                    terminalBytes.append(frame->payload, 16);
                }
            }
            if (slowly)
                std::this_thread::sleep_for(5ms); // at most about 3 MB/s
            if (!paused && receivedSize() > 1 << 20) {
                paused = true;
                std::this_thread::sleep_for(300ms);
            }
        }
    }
};

std::string output(std::size_t size) {
    std::string bytes;
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "line " + std::to_string(line) + " 컴파일 \x1b[32mok\x1b[0m\r\n";
    bytes.resize(size);
    return bytes;
}

// What a device's terminal shows once it has been fed `bytes`, through the engine the node's own screen uses,
// in pieces the size the node reads (the engine takes no more at once); the output here is ASCII.
std::vector<std::string> rendered(std::string_view bytes, TerminalSize size) {
    HeadlessScreen screen(size.cols, size.rows);
    for (std::size_t at = 0; at < bytes.size(); at += PTYProcess::readSize)
        screen.feed(bytes.substr(at, PTYProcess::readSize));
    return screen.lines();
}

} // namespace

// A device that takes nothing for the send time limit is let go; the devices that read get every byte of
// a flood of output, and the terminal's reader never waits for anyone.
TEST(WebSocketDevice, ADeviceThatStopsReadingIsLetGoWhileTheOthersKeepReceiving) {
    auto listener = Socket::listen("127.0.0.1", 0, 8);
    Device first(*listener, {}, Device::Reading::fast), second(*listener, {}, Device::Reading::fast);
    Device stalled(*listener, {.sendTimeout = 300ms}, Device::Reading::never);
    // A backlog limit above the flood: the readers get every byte however their threads are scheduled.
    TerminalFanout fanout(terminal, TerminalFanout::ringCapacity, {.minBacklog = 64 << 20, .maxBacklog = 64 << 20});
    fanout.output("before");
    for (Device* device : {&first, &stalled, &second})
        fanout.attach(device->client);

    const std::string flood = output(8 * 1024 * 1024);
    for (std::size_t at = 0; at < flood.size(); at += 4096)
        fanout.output(std::string_view(flood).substr(at, 4096));
    ASSERT_TRUE(eventually([&] { return stalled.client->sink().isClosed(); }));
    EXPECT_EQ(stalled.near->end(), WebSocket::End::stalled);

    for (Device* device : {&first, &second}) {
        EXPECT_FALSE(device->client->sink().isClosed());
        ASSERT_TRUE(device->receivesUntil(flood.substr(flood.size() - 64)));
        EXPECT_EQ(device->received(), "before" + flood);
    }
    EXPECT_EQ(fanout.attached().size(), 3u);
}

// A real shell prints 3 MB (the numbers up to 400,000, a line each) to a device that reads slowly, one that
// reads fast and one that pauses for 300 ms on its way, with the node's limits but for a minimum backlog of
// a tenth of the flood. The slow one keeps its connection, gets a message sent meanwhile before the flood's
// end, and its terminal ends on the screen that all the output draws; the fast one and the one that paused
// get every byte the shell wrote, in order. The flood is sized for a sanitizer's build on a busy machine;
// the end-to-end test floods 100 MB through the node's own limits.
TEST(WebSocketDevice, ASlowDeviceKeepsItsConnectionThroughAFloodWhileTheOthersGetEveryByte) {
    auto listener = Socket::listen("127.0.0.1", 0, 8);
    Device slow(*listener, {}, Device::Reading::slow), fast(*listener, {}, Device::Reading::fast);
    Device pausing(*listener, {}, Device::Reading::pausingOnce);
    std::promise<int> exited;
    auto process = PTYProcess::create(80, 24);
    auto fanout = std::make_shared<TerminalFanout>(terminal, TerminalFanout::ringCapacity,
                                                   TerminalFanout::Limits{.minBacklog = 320 * 1024});
    std::mutex writtenLock;
    std::string written; // what the shell wrote, guarded by writtenLock
    process->onOutput = [fanout, &writtenLock, &written](std::string_view bytes) {
        {
            std::lock_guard guard(writtenLock);
            written += bytes;
        }
        fanout->output(bytes);
    };
    process->onExit = [&exited](int code) { exited.set_value(code); };
    process->start("/bin/sh", {"-c", "read go; seq 1 400000; printf 'flood over\\n'"}, {}, "/");
    for (const Device* device : {&slow, &fast, &pausing})
        fanout->attach(device->client);
    process->send("\n");

    ASSERT_TRUE(eventually([&] { return slow.receivedSize() > 1000; }));
    slow.client->send(ServerMessage{ServerMessage::Error{"during the flood"}});
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return !slow.textMessages().empty(); }));
    const auto delay = std::chrono::steady_clock::now() - sent;
    std::printf("message reached the slow device after %.3f s\n", std::chrono::duration<double>(delay).count());

    const std::string end = "flood over\r\n";
    for (const Device* device : {&slow, &fast, &pausing})
        ASSERT_TRUE(device->receivesUntil(end));
    ASSERT_EQ(exited.get_future().wait_for(test::eventualLimit), std::future_status::ready);

    EXPECT_FALSE(slow.client->sink().isClosed());
    EXPECT_EQ(slow.textMessages().size(), 1u);
    EXPECT_LE(slow.terminalBytesBeforeFirstText(), slow.received().find(end));

    const std::string all = [&] {
        std::lock_guard guard(writtenLock);
        return written;
    }();
    std::printf("%zu bytes written; the slow device received %zu\n", all.size(), slow.received().size());
    for (const Device* device : {&fast, &pausing}) {
        const std::string received = device->received();
        EXPECT_TRUE(received == all) << received.size() << " of " << all.size() << " bytes, "
                                     << (received.find(TerminalFanout::reset) != std::string::npos ? "" : "no ")
                                     << "catch-up";
    }
    // The slow one ends on the screen that the output draws, which the newest lines draw alone (drawing
    // everything would take long under a sanitizer).
    const auto newestScreen = [&](const std::string& received) {
        const std::size_t from = received.size() - std::min<std::size_t>(received.size(), 64 * 1024);
        return rendered(std::string_view(received).substr(received.find("\r\n", from) + 2), process->size());
    };
    const std::vector<std::string> screen = newestScreen(all);
    EXPECT_NE(std::ranges::find(screen, "flood over"), screen.end());
    EXPECT_EQ(newestScreen(slow.received()), screen);
}

// A device with a flood of output queued for it types a key. Where the terminal drops the output it holds
// (the interrupt character, whichever it is, while the terminal flushes on it), the node drops what is queued
// for the device too: the device gets far less than the flood, yet ends on the node's screen, with the prompt
// that followed the interrupt. Where the terminal keeps its output, the device gets every byte.
TEST(WebSocketDevice, AnInterruptDropsTheOutputQueuedForADeviceWhereTheTerminalDropsItsOwn) {
    struct Case {
        const char* name;
        const char* modes; // for stty
        const char* key;
        bool drops;
    };
    for (const Case& test :
         {Case{"interrupt", "sane", "\x03", true},
          Case{"interrupt character of its own", "intr ^T", "\x14", true},
          Case{"output kept on interrupt", "noflsh", "\x03", false},
          Case{"no signals", "-isig", "\x03\n", false}, Case{"plain key", "sane", "x\n", false}}) {
        SCOPED_TRACE(test.name);
        auto listener = Socket::listen("127.0.0.1", 0, 8);
        // It waits far longer than the test may take: only the key may end its wait.
        Device device(*listener, {.sendTimeout = 5min}, Device::Reading::paused);
        auto process = PTYProcess::create(80, 24);
        // No backlog limit within reach: only the interrupt drops output.
        auto fanout = std::make_shared<TerminalFanout>(
            terminal, TerminalFanout::ringCapacity, TerminalFanout::Limits{.minBacklog = 64 << 20, .maxBacklog = 64 << 20});
        TerminalFanout::follow(fanout, *process);
        // The key goes to a child that the interrupt ends, or that reads a line.
        process->start("/bin/bash",
                       {"-c", std::string("stty ") + test.modes +
                                  "; trap : INT; read go; seq 1 200000;"
                                  " bash -c 'echo flood over; exec head -n 1 >/dev/null'; echo 'prompt>'"},
                       {}, "/");
        fanout->attach(device.client);
        process->send("\n");
        ASSERT_TRUE(eventually([&] { return process->recentOutput().ends_with("flood over\r\n"); }));

        process->send(test.key);
        device.resume();
        ASSERT_TRUE(device.receivesUntil("prompt>\r\n"));
        const std::string received = device.received();
        const std::string output = process->recentOutput();
        if (!test.drops) {
            EXPECT_TRUE(received == output) << received.size() << " of " << output.size() << " bytes";
            continue;
        }
        EXPECT_LT(received.size(), output.size() / 2);
        EXPECT_NE(received.find(TerminalFanout::reset), std::string::npos);
        ASSERT_TRUE(eventually([&] {
            // After the interrupt's echo.
            return std::ranges::any_of(process->screenLines(),
                                       [](const std::string& line) { return line.ends_with("prompt>"); });
        }));
        EXPECT_EQ(rendered(received, process->size()), process->screenLines());
    }
}

// Devices flooded together that lose what is queued for them to an interrupt catch up together: the heap's
// memory goes back once, after the last of them was sent its catch-up, and neither under the terminal's lock
// nor under a device's writer's.
TEST(WebSocketDevice, DevicesCatchingUpTogetherAfterAnInterruptReturnMemoryOnce) {
    auto listener = Socket::listen("127.0.0.1", 0, 8);
    // They wait far longer than the test may take: only the interrupt ends the flood for them.
    const WebSocket::SendLimits waiting{.sendTimeout = 5min};
    Device first(*listener, waiting, Device::Reading::paused),
        second(*listener, waiting, Device::Reading::paused),
        third(*listener, waiting, Device::Reading::paused);
    const std::vector<Device*> devices{&first, &second, &third};
    // No backlog limit within reach: only the interrupt drops output.
    TerminalFanout fanout(terminal, TerminalFanout::ringCapacity,
                          {.minBacklog = 64 << 20, .maxBacklog = 64 << 20});
    for (Device* device : devices)
        fanout.attach(device->client);
    test::LockProbe probe;
    std::atomic<bool> locksFree = true;
    test::ReturnsWatched returns([&] {
        bool free = probe.free([&] { (void)fanout.attached(); });
        for (Device* device : devices)
            free = probe.free([device] { (void)device->near->end(); }) && free;
        locksFree = locksFree && free;
    });

    const std::string flood = output(6 << 20);
    for (std::size_t at = 0; at < flood.size(); at += 64 * 1024)
        fanout.output(std::string_view(flood).substr(at, 64 * 1024));
    fanout.discardQueuedOutput();
    for (Device* device : devices)
        device->resume();
    for (Device* device : devices)
        ASSERT_TRUE(device->receivesUntil(flood.substr(flood.size() - 64)));
    EXPECT_TRUE(returns.await(1));
    EXPECT_TRUE(locksFree);
    // Once their writers have closed the connections, nothing is left to go out.
    for (Device* device : devices) {
        device->near->close();
        device->reader.join();
    }
    EXPECT_EQ(returns.returned(), 1);
}

} // namespace vantle::WebSocketDeviceTests
