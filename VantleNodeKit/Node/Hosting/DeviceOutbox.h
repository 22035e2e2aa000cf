#pragma once

#include "VantleNodeKit/Node/Hosting/DeviceSink.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace vantle {

// A device sink over any connection that writes one whole message at a time and blocks while the device
// does not read: messages wait in a queue of bounded size and a thread of the outbox's own writes them in
// order. A device whose queue overflows, or whose connection has been stuck in one write for longer than
// the stall limit when the next message comes, is closed.
class DeviceOutbox final : public DeviceSink {
public:
    enum class Kind { text, binary };
    // Writes one message to the connection; false when the connection failed.
    using Write = std::function<bool(Kind, std::string_view)>;
    // Closes the connection, ending a write that is stuck.
    using Close = std::function<void()>;

    struct Limits {
        // Above the 2 MiB replay of a terminal, with room for the output that follows it.
        std::size_t queuedBytes = 8 * 1024 * 1024;
        std::chrono::milliseconds stall{10'000};
    };

    DeviceOutbox(Write write, Close close, Limits limits);
    DeviceOutbox(Write write, Close close) : DeviceOutbox(std::move(write), std::move(close), Limits{}) {}
    // Closes the connection and waits for the writer.
    ~DeviceOutbox() override;

    bool sendText(Message text) override { return enqueue(Kind::text, std::move(text)); }
    bool sendBinary(Message bytes) override { return enqueue(Kind::binary, std::move(bytes)); }
    void close() override;
    bool isClosed() const override;

private:
    using Clock = std::chrono::steady_clock;

    bool enqueue(Kind kind, Message message);
    void run();
    bool stalledLocked() const;

    const Write write;
    const Close closeConnection;
    const Limits limits;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<Kind, Message>> queue;
    std::size_t queuedBytes = 0;
    std::optional<Clock::time_point> writingSince;
    bool closed = false;
    std::thread writer;
};

} // namespace vantle
