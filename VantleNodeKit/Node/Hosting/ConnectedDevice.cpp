/*
 * Passes outgoing traffic to the connection and keeps the device's record, focus and activity
 * behind one lock. Getters return copies, so a caller's value outlives a later change by another
 * thread. Two getter calls in a row may therefore see different states.
 */
#include "VantleNodeKit/Node/Hosting/ConnectedDevice.h"

#include "Platform/NodeLog.h"

namespace vantle {

ConnectedDevice::ConnectedDevice(std::shared_ptr<DeviceSink> sink, std::optional<MeshPeer> peer, UUID id)
    : clientID(id), relayedFrom(std::move(peer)), connection(std::move(sink)) {}

// A message the connection refuses is not retried: the connection is closed instead.
void ConnectedDevice::sendText(Text text) const {
    if (!connection->sendText(std::move(text)))
        connection->close();
}

bool ConnectedDevice::sendOutput(DeviceSink::Message bytes, DeviceSink::Written written,
                              DeviceSink::Stream stream) const {
    return connection->sendOutput(std::move(bytes), std::move(written), stream);
}

std::size_t ConnectedDevice::withdrawOutput(DeviceSink::Stream stream) const {
    return connection->withdrawOutput(stream);
}

// The name is read under the lock, which is free again before the connection closes.
void ConnectedDevice::close(std::string_view why) const {
    NodeLog::info("기기 연결을 끊었어요 (" + name() + "): " + std::string(why));
    connection->close();
}

std::optional<Pairing::Device> ConnectedDevice::device() const {
    std::lock_guard guard(lock);
    return storedDevice;
}

std::string ConnectedDevice::name() const {
    std::lock_guard guard(lock);
    return storedDevice ? storedDevice->name : std::string(unnamed);
}

void ConnectedDevice::setDevice(std::optional<Pairing::Device> device) {
    std::lock_guard guard(lock);
    storedDevice = std::move(device);
}

std::optional<UUID> ConnectedDevice::focus() const {
    std::lock_guard guard(lock);
    return storedFocus;
}

void ConnectedDevice::setFocus(std::optional<UUID> session) {
    std::lock_guard guard(lock);
    storedFocus = session;
}

bool ConnectedDevice::isActive() const {
    std::lock_guard guard(lock);
    return storedActive;
}

void ConnectedDevice::setActive(bool active) {
    std::lock_guard guard(lock);
    storedActive = active;
}

// Holding a device record is what counts as authenticated, so setting none takes it back.
bool ConnectedDevice::isAuthenticated() const {
    std::lock_guard guard(lock);
    return storedDevice.has_value();
}

} // namespace vantle
