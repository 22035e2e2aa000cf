#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace vantle {

struct ServerMessage;

// Where server messages go as text: a connected device, or a stand-in for one. The one way a message
// reaches devices: `send` for one, `sendToEach` for many, where it is encoded once and the same bytes
// go to each, so that a broadcast costs one encoding whatever the number of devices.
class ServerMessageSink {
public:
    using Text = std::shared_ptr<const std::string>;

    virtual ~ServerMessageSink() = default;

    // One message. A message that cannot be encoded is logged and dropped.
    void send(const ServerMessage& message) const;
    // One message to each of `sinks` (shared pointers to sinks), as `send` would: encoded once, the
    // same bytes go to each.
    template <class Sinks>
    static void sendToEach(const Sinks& sinks, const ServerMessage& message) {
        if (std::empty(sinks))
            return;
        if (const auto text = encoded(message)) {
            for (const auto& sink : sinks)
                static_cast<const ServerMessageSink&>(*sink).sendText(*text);
        }
    }

private:
    // The message as it goes out; none, and the failure logged, when it cannot be encoded.
    static std::optional<Text> encoded(const ServerMessage& message);
    // Takes the text of one message, which other sinks may share.
    virtual void sendText(Text text) const = 0;
};

} // namespace vantle
