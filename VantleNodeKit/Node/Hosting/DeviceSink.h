#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantle {

// Where the node's messages to one device go: its connection behind a queue. Sending never waits for the
// device, so a device that stops reading holds up nobody else. Text messages go out in order, ahead of any
// terminal output still queued: a device busy with a flood of output still gets them at once. Text waiting
// unread is bounded: past the bound the sink refuses it and the sender closes the connection. Terminal
// output is bounded by its sender, who learns when each piece has gone out.
class DeviceSink {
public:
    // Shared, so one terminal frame serves every device it goes to.
    using Message = std::shared_ptr<const std::string>;
    // Called once the output has gone out, on the connection's own thread; never for dropped output.
    using Written = std::function<void()>;
    // Names one sender's output to this device, so that what of it still waits can be withdrawn; unique
    // per sender and never 0.
    using Stream = std::uint64_t;

    virtual ~DeviceSink() = default;

    // Queue one message; false when the connection is closed or its queue is full.
    virtual bool sendText(Message text) = 0;
    // Queue one frame of terminal output behind the text; false when the connection is closed.
    virtual bool sendOutput(Message bytes, Written written, Stream stream) = 0;
    // Drops the output of `stream` that has not begun to go out; its `written` is never called. How many
    // frames were dropped.
    virtual std::size_t withdrawOutput(Stream stream) = 0;
    // Closes the connection; what is still queued is dropped. Any thread, any number of times.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

} // namespace vantle
