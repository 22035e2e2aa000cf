#pragma once

#include "Wire/ServerMessage.h"
#include "Wire/ServerMessageSink.h"

#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantle::test {

// A device that keeps what it is sent in the server messages of one kind (the `field` of each, decoded
// from the text the device got), from whichever thread sends them.
template <class Kind, auto field>
class RecordingDevice final : public ServerMessageSink {
public:
    using Value = std::remove_cvref_t<decltype(std::declval<const Kind&>().*field)>;

    std::vector<Value> received() const {
        std::lock_guard guard(lock);
        return kept;
    }

private:
    void sendText(Text text) const override {
        const ServerMessage message = ServerMessage::decode(*text).value();
        std::lock_guard guard(lock);
        kept.push_back(std::get<Kind>(message.kind).*field);
    }

    mutable std::mutex lock;
    mutable std::vector<Value> kept;
};

// A device that keeps every state of the device network it is sent.
using RecordingNetDevice = RecordingDevice<ServerMessage::Net, &ServerMessage::Net::net>;
// A device that keeps every list of port tunnels it is sent.
using RecordingPortsDevice = RecordingDevice<ServerMessage::Ports, &ServerMessage::Ports::ports>;

} // namespace vantle::test
