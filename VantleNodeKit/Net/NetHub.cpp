/*
 * Delivers states by copying what a delivery needs under the lock and posting a self-contained job
 * to the queue. Subscribing and publishing both post while they hold the lock, so jobs enter the
 * queue in the order the state changed. The helper's window sits under the same lock but is only
 * stored and read, never delivered.
 */
#include "VantleNodeKit/Net/NetHub.h"

#include "Wire/ServerMessage.h"

#include <charconv>

namespace vantle {

std::optional<NetHub::Window> NetHub::Window::parse(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = text.substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first character that is not a digit and reports overflow, so "80x"
    // fails the end check and "70000" the error check.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return Window{std::string(text.substr(0, colon)), port};
}

NetHub::NetHub(Executor& queue) : queue(queue) {}

void NetHub::subscribe(const UUID& client, std::shared_ptr<const ServerMessageSink> device) {
    std::lock_guard guard(lock);
    subscribers[client] = device;
    // Queued while the lock is held, so that no later state can be queued ahead of this one.
    queue.post([device, state = state] { device->send({ServerMessage::Net{state}}); });
}

// A job already queued keeps its own pointer to the device, so one more state can still arrive
// after this returns.
void NetHub::unsubscribe(const UUID& client) {
    std::lock_guard guard(lock);
    subscribers.erase(client);
}

WireNet NetHub::current() const {
    std::lock_guard guard(lock);
    return state;
}

void NetHub::addObserver(Observer observer) {
    std::lock_guard guard(lock);
    observers.push_back(std::move(observer));
}

bool NetHub::publish(WireNet next) {
    std::lock_guard guard(lock);
    if (next == state)
        return false;
    state = std::move(next);
    std::vector<std::shared_ptr<const ServerMessageSink>> devices;
    for (const auto& [id, device] : subscribers)
        devices.push_back(device);
    // The job owns copies, so a device that subscribes later is not in this list and gets the
    // state from its own subscribe job.
    queue.post([devices = std::move(devices), observers = observers, state = state] {
        ServerMessageSink::sendToEach(devices, {ServerMessage::Net{state}});
        for (const Observer& observer : observers)
            observer(state);
    });
    return true;
}

std::optional<NetHub::Window> NetHub::window() const {
    std::lock_guard guard(lock);
    return storedWindow;
}

void NetHub::setWindow(std::optional<Window> window) {
    std::lock_guard guard(lock);
    storedWindow = std::move(window);
}

} // namespace vantle
