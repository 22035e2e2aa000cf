#pragma once

#include <memory>
#include <string>

namespace vantle {

// Where the node's messages to one device go: its connection behind a bounded queue. Sending never waits
// for the device, so a device that stops reading holds up nobody else; when its queue cannot take a
// message, the sink refuses it and the sender closes the connection.
class DeviceSink {
public:
    // Shared, so one terminal frame serves every device it goes to.
    using Message = std::shared_ptr<const std::string>;

    virtual ~DeviceSink() = default;

    // Queue one message; false when the connection is closed or its queue is full.
    virtual bool sendText(Message text) = 0;
    virtual bool sendBinary(Message bytes) = 0;
    // Closes the connection; what is still queued is dropped. Any thread, any number of times.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

} // namespace vantle
