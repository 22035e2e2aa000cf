#include "VantleNodeKit/Net/NetHub.h"

#include "VantleNodeKit/Node/Hosting/ScreenClient.h"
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
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return Window{std::string(text.substr(0, colon)), port};
}

NetHub::NetHub(Executor& queue) : queue(queue) {}

void NetHub::subscribe(std::shared_ptr<ScreenClient> client) {
    std::lock_guard guard(lock);
    subscribers[client->id()] = client;
    // Queued while the lock is held, so that no later state can be queued ahead of this one.
    queue.post([client, message = ServerMessage{ServerMessage::Net{state}}] { client->send(message); });
}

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
    std::vector<std::shared_ptr<ScreenClient>> clients;
    for (const auto& [id, client] : subscribers)
        clients.push_back(client);
    queue.post([clients = std::move(clients), observers = observers, state = state] {
        const ServerMessage message{ServerMessage::Net{state}};
        for (const auto& client : clients)
            client->send(message);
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
