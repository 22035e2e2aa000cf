/*
 * Holds one device's connection together with its stored pairing, focus and active flag. Sending
 * goes straight to the sink without taking the lock, which guards just the stored state. The
 * getters return copies, so a caller works on a snapshot that a later setter does not change.
 */
#include "VantleNodeKit/Node/Hosting/ScreenClient.h"

#include "Platform/NodeLog.h"
#include "Platform/Unicode.h"
#include "Wire/ServerMessage.h"

namespace vantle {

ScreenClient::ScreenClient(std::shared_ptr<DeviceSink> sink, std::optional<MeshPeer> peer, UUID id)
    : clientID(id), relayedFrom(std::move(peer)), connection(std::move(sink)) {}

void ScreenClient::send(const ServerMessage& message) const {
    std::string text;
    try {
        text = message.encoded();
    } catch (const std::exception&) {
        // A message that cannot be encoded is dropped and the connection stays open, while one the
        // sink refuses closes it.
        return;
    }
    if (!connection->sendText(std::make_shared<const std::string>(Unicode::repaired(text))))
        connection->close();
}

bool ScreenClient::sendOutput(DeviceSink::Message bytes, DeviceSink::Written written) const {
    return connection->sendOutput(std::move(bytes), std::move(written));
}

void ScreenClient::close(std::string_view why) const {
    // Copied out first, so the lock is free again before the logging and the close.
    const std::optional<Pairing::Device> named = device();
    NodeLog::info("기기 연결을 끊었어요 (" + (named ? named->name : std::string(unnamed)) + "): " + std::string(why));
    connection->close();
}

std::optional<Pairing::Device> ScreenClient::device() const {
    std::lock_guard guard(lock);
    return storedDevice;
}

void ScreenClient::setDevice(std::optional<Pairing::Device> device) {
    std::lock_guard guard(lock);
    storedDevice = std::move(device);
}

std::optional<UUID> ScreenClient::focus() const {
    std::lock_guard guard(lock);
    return storedFocus;
}

void ScreenClient::setFocus(std::optional<UUID> session) {
    std::lock_guard guard(lock);
    storedFocus = session;
}

bool ScreenClient::isActive() const {
    std::lock_guard guard(lock);
    return storedActive;
}

void ScreenClient::setActive(bool active) {
    std::lock_guard guard(lock);
    storedActive = active;
}

// Having a stored device is the whole test, so `setDevice(std::nullopt)` takes authentication
// back.
bool ScreenClient::isAuthenticated() const {
    std::lock_guard guard(lock);
    return storedDevice.has_value();
}

} // namespace vantle
