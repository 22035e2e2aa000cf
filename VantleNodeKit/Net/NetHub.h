#pragma once

#include "Platform/Executor.h"
#include "Platform/UUID.h"
#include "Wire/ServerMessageSink.h"
#include "Wire/WireNet.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Where the device network's state meets the threads that are not the supervisor: the last published
// state, the devices and in-process observers that receive each new one, and the address of the mesh
// helper's local window. Every member may be called from any thread. Deliveries run in publication
// order on a queue of their own, so a slow device never holds up the supervisor, and a device never
// receives an older state after a newer one. Its lock is the innermost of any held with it.
class NetHub {
public:
    // The mesh helper's local window, "host:port" as the join helper reports it.
    struct Window {
        std::string host;
        std::uint16_t port = 0;

        // Split at the last ":"; the port must be decimal and fit 16 bits; the host may be empty.
        static std::optional<Window> parse(std::string_view text);
        // The host to connect to: a window reported as ":port" is on this machine, and an empty
        // address would fail every request made to it.
        std::string address() const { return host.empty() ? "127.0.0.1" : host; }
        friend bool operator==(const Window&, const Window&) = default;
    };

    using Observer = std::function<void(const WireNet&)>;

    // `queue` delivers the states; it must outlive the hub's last delivery.
    explicit NetHub(Executor& queue);

    // Sends the client's device the current state, and every later one until it is unsubscribed, as the
    // server message "net".
    void subscribe(const UUID& client, std::shared_ptr<const ServerMessageSink> device);
    void unsubscribe(const UUID& client);
    WireNet current() const;
    // Called with every published state, after the devices have been sent it.
    void addObserver(Observer observer);

    // Makes `state` the current one and delivers it; false, delivering nothing, when it equals the
    // current one.
    bool publish(WireNet state);

    std::optional<Window> window() const;
    void setWindow(std::optional<Window> window);

private:
    Executor& queue;
    mutable std::mutex lock; // guards the fields below; no other lock is taken while it is held
    WireNet state = WireNet::off();
    std::map<UUID, std::shared_ptr<const ServerMessageSink>> subscribers;
    std::vector<Observer> observers;
    std::optional<Window> storedWindow;
};

} // namespace vantle
