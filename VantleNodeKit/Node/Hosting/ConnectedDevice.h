#pragma once

#include "Platform/UUID.h"
#include "VantleNodeKit/Net/MeshPeer.h"
#include "VantleNodeKit/Net/Pairing.h"
#include "VantleNodeKit/Node/Hosting/DeviceSink.h"
#include "Wire/ServerMessageSink.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// One connected device: its connection, the device record it authenticated as, the session it looks at
// and whether it is in the foreground. Every part of the node that talks to devices sends through it,
// text messages by `send` and `sendToEach`; shared by reference among them and the terminal fan-outs
// it is attached to.
class ConnectedDevice final : public ServerMessageSink {
public:
    // How the log names a device that has not authenticated.
    static constexpr std::string_view unnamed = "인증 전 기기";

    // `peer` is the machine of the device network a relayed connection came from; none for a device
    // that opened the node's own endpoint.
    explicit ConnectedDevice(std::shared_ptr<DeviceSink> sink, std::optional<MeshPeer> peer = std::nullopt,
                             UUID id = UUID::random());

    const UUID& id() const { return clientID; }
    const std::optional<MeshPeer>& peer() const { return relayedFrom; }
    DeviceSink& sink() const { return *connection; }

    // One frame of terminal output, shared with the other devices it goes to, queued behind the text
    // messages; `written` runs once it has gone out. False when the connection is closed.
    bool sendOutput(DeviceSink::Message bytes, DeviceSink::Written written, DeviceSink::Stream stream) const;
    // Drops the output of `stream` that has not begun to go out; how many frames went.
    std::size_t withdrawOutput(DeviceSink::Stream stream) const;
    // Closes the connection, unless it is closed already, and logs `why` with the device's name: every
    // close the node decides goes through here.
    void close(std::string_view why) const;

    std::optional<Pairing::Device> device() const;
    // How the log names the device: its paired name, or `unnamed`.
    std::string name() const;
    void setDevice(std::optional<Pairing::Device> device);
    std::optional<UUID> focus() const;
    void setFocus(std::optional<UUID> session);
    bool isActive() const;
    void setActive(bool active);
    bool isAuthenticated() const;

private:
    // A device whose queue of text is full is closed; one that cannot be encoded never gets here, and its
    // connection stays open.
    void sendText(Text text) const override;

    const UUID clientID;
    const std::optional<MeshPeer> relayedFrom;
    const std::shared_ptr<DeviceSink> connection;
    mutable std::mutex lock; // guards the fields below; never held while sending
    std::optional<Pairing::Device> storedDevice;
    std::optional<UUID> storedFocus;
    bool storedActive = true;
};

} // namespace vantle
