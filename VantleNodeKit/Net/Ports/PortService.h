#pragma once

#include "Platform/Executor.h"
#include "Platform/Failure.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Net/NetHub.h"
#include "VantleNodeKit/Net/Ports/PortTunnel.h"
#include "Wire/WireFields.h"
#include "Wire/WireNet.h"
#include "Wire/WirePort.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Owns the node's port tunnels: opens and closes them, keeps them in ports.json so that they survive a
// restart, reopens them when the node starts, and sends the directly attached devices the list with
// each tunnel's live connections whenever it changes. Every member may be called from any thread;
// sends to devices and the delayed count publication run on `queue`.
class PortService : public std::enable_shared_from_this<PortService> {
public:
    // ports.json.
    struct Settings {
        struct Saved {
            UUID id{};
            std::string machine{};
            std::optional<std::string> machineName{};
            std::int64_t port = 0;
            std::int64_t localPort = 0;
            std::optional<std::string> label{};

            bool operator==(const Saved&) const = default;
            VANTLE_WIRE_FIELDS(Saved, id, machine, machineName, port, localPort, label)
        };

        // Whether other machines may tunnel to this PC; read by the node, kept as read here.
        bool allowIncoming = true;
        // In the order the tunnels were opened.
        std::vector<Saved> ports{};

        bool operator==(const Settings&) const = default;
        // Absent keys read as their defaults; any entry that does not decode fails the whole file.
        static std::optional<Settings> decode(std::string_view text);
        // The file's settings; the defaults when there is none. A file that does not decode might have
        // forbidden incoming tunnels: it reads (logged) as forbidding them, with no saved entries.
        static Settings read(const std::filesystem::path& file);
        // Pretty-printed, keys sorted.
        std::string encode() const;
    };

    // Changes of connection counts within this time are sent as one list.
    static constexpr std::chrono::milliseconds countCoalescing{200};
    // The limit of each wait for the mesh window when a connection is carried.
    static constexpr double windowTimeoutSeconds = 40;

    // Loads the file and follows the network's state through the hub. `meshSecret` authenticates the
    // tunnels at the window; `queue` must outlive the service.
    static std::shared_ptr<PortService> create(std::filesystem::path settingsFile, NetHub& hub,
                                               std::string meshSecret, Executor& queue);

    // Blocking: probes local ports. Reuses the tunnel already open to the same machine and port.
    std::expected<WirePort, Failure> open(const std::string& machine, std::int64_t port,
                                          std::optional<std::string> label);
    // False when no tunnel has the id, which the asker is told as `noSuchTunnel`.
    bool close(const UUID& id);
    static constexpr std::string_view noSuchTunnel = "그런 포트 연결이 없어요";
    std::vector<WirePort> list() const;
    // Reopens every saved tunnel; once, when the node starts.
    void restore();
    // Stops every tunnel for good; the saved entries stay for the next start.
    void stop();

    // Sends the device the list now and after every change, as the server message "ports", until it is
    // unsubscribed.
    void subscribe(const UUID& client, std::shared_ptr<const ServerMessageSink> device);
    void unsubscribe(const UUID& client);

    // The machine a key names: an exact id first, then one name, then one host name, case ignored.
    static std::expected<WireNet::Machine, Failure> resolve(std::string_view key,
                                                            const std::vector<WireNet::Machine>& machines);

private:
    PortService(std::filesystem::path settingsFile, NetHub& hub, std::string meshSecret, Executor& queue);

    void load();
    std::vector<WirePort> makeList() const;
    WirePort wire(const Settings::Saved& saved) const;
    std::shared_ptr<PortTunnel> makeTunnel(const UUID& id, const std::string& machine, std::int64_t port,
                                           std::shared_ptr<Socket> listener, const std::string& name);
    std::expected<WirePort, Failure> restart(Settings::Saved saved);
    void save();
    void publish();
    void countChanged();

    const std::filesystem::path settingsFile;
    NetHub& hub;
    const std::string meshSecret;
    Executor& queue;

    std::mutex operation;    // serialises open, close and restore
    mutable std::mutex lock; // guards the fields below; the hub's and tunnels' locks may be taken inside
    Settings settings;
    std::map<UUID, std::shared_ptr<PortTunnel>> tunnels;
    std::map<UUID, std::shared_ptr<const ServerMessageSink>> subscribers;
    std::optional<std::vector<WirePort>> sent;
    bool publishPending = false;
    bool stopped = false;
};

} // namespace vantle
