#include "VantleNodeKit/Net/Ports/PortService.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileContents.h"
#include "Platform/NodeLog.h"
#include "Platform/Try.h"
#include "Platform/UTF8Path.h"
#include "Platform/Unicode.h"
#include "Wire/ServerMessage.h"
#include "Wire/WireCoding.h"


namespace vantle {

namespace {

// ports.json as it may stand on disk: both keys may be left out.
struct SettingsFile {
    std::optional<bool> allowIncoming{};
    std::optional<std::vector<PortService::Settings::Saved>> ports{};
    VANTLE_WIRE_FIELDS(SettingsFile, allowIncoming, ports)
};

std::string trimmedText(std::string_view text) {
    return std::string(Unicode::trimWhitespaceAndLineBreaks(text));
}

const Failure notJoined{"기기 네트워크에 들어가 있지 않아요"};
const Failure noLocalPort{"이 PC에서 포트를 열지 못했어요"};
const Failure stopping{"노드가 끝나는 중이에요"};

// The machines whose `field` equals the key, case ignored; machines without that field never match.
template <class Field>
std::vector<const WireNet::Machine*> matching(const std::string& key,
                                              const std::vector<WireNet::Machine>& machines, Field field) {
    const std::string folded = Unicode::lowercased(key);
    std::vector<const WireNet::Machine*> found;
    for (const WireNet::Machine& machine : machines) {
        const std::optional<std::string> value = field(machine);
        if (value && Unicode::lowercased(*value) == folded)
            found.push_back(&machine);
    }
    return found;
}

} // namespace

std::optional<PortService::Settings> PortService::Settings::decode(std::string_view text) {
    auto file = WireCoding::read<SettingsFile>(text);
    if (!file)
        return std::nullopt;
    return Settings{file->allowIncoming.value_or(true), file->ports.value_or(std::vector<Saved>{})};
}

PortService::Settings PortService::Settings::read(const std::filesystem::path& file) {
    const auto bytes = FileContents::read(file);
    if (!bytes)
        return {};
    if (std::optional<Settings> decoded = decode(*bytes))
        return std::move(*decoded);
    NodeLog::error("ports.json을 읽지 못했어요. 다른 기기가 이 PC 포트에 붙는 것을 막아 둬요: " +
                   utf8Text(file));
    return Settings{.allowIncoming = false};
}

std::string PortService::Settings::encode() const {
    nlohmann::json document = nlohmann::json::object();
    document["allowIncoming"] = allowIncoming;
    document["ports"] = WireCoding::encode(ports);
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::shared_ptr<PortService> PortService::create(std::filesystem::path settingsFile, NetHub& hub,
                                                 std::string meshSecret, Executor& queue) {
    std::shared_ptr<PortService> service(
        new PortService(std::move(settingsFile), hub, std::move(meshSecret), queue));
    // Machine names in the list follow the network, so every new state may change it.
    hub.addObserver([weak = std::weak_ptr<PortService>(service)](const WireNet&) {
        if (auto service = weak.lock())
            service->publish();
    });
    return service;
}

PortService::PortService(std::filesystem::path settingsFile, NetHub& hub, std::string meshSecret,
                         Executor& queue)
    : settingsFile(std::move(settingsFile)), hub(hub), meshSecret(std::move(meshSecret)), queue(queue) {
    load();
}

void PortService::load() {
    settings = Settings::read(settingsFile);
}

std::expected<WireNet::Machine, Failure>
PortService::resolve(std::string_view key, const std::vector<WireNet::Machine>& machines) {
    const std::string k = trimmedText(key);
    for (const WireNet::Machine& machine : machines)
        if (machine.id == k)
            return machine;
    const auto byName = [](const WireNet::Machine& machine) {
        return std::optional<std::string>(machine.name);
    };
    const auto byHostname = [](const WireNet::Machine& machine) { return machine.hostname; };
    for (auto found : {matching(k, machines, byName), matching(k, machines, byHostname)}) {
        if (found.size() == 1)
            return *found.front();
        if (found.size() > 1) {
            std::string ids;
            for (const WireNet::Machine* machine : found)
                ids += (ids.empty() ? "" : ", ") + machine->id;
            return std::unexpected(
                Failure{"'" + k + "' 이름의 기기가 여럿이에요. 기기 ID로 골라 주세요: " + ids});
        }
    }
    return std::unexpected(Failure{"기기 네트워크에 그런 기기가 없어요: " + k});
}

std::expected<WirePort, Failure>
PortService::open(const std::string& machineKey, std::int64_t port, std::optional<std::string> label) {
    std::lock_guard serial(operation);
    if (port < 1 || port > 65535)
        return std::unexpected(Failure{"포트는 1~65535예요: " + std::to_string(port)});
    const WireNet net = hub.current();
    if (net.phase != WireNet::Phase::joined && net.machines.empty())
        return std::unexpected(notJoined);
    const auto machine = VANTLE_TRY(resolve(machineKey, net.machines));
    if (label) {
        label = trimmedText(*label);
        if (label->empty())
            label.reset();
    }

    std::optional<Settings::Saved> existing;
    {
        std::lock_guard guard(lock);
        for (const Settings::Saved& saved : settings.ports)
            if (saved.machine == machine.id && saved.port == port) {
                if (tunnels.contains(saved.id))
                    return wire(saved);
                existing = saved;
            }
    }
    // An entry whose tunnel could not be reopened at start is not handed out as if it worked.
    if (existing)
        return restart(*existing);

    const int remotePort = static_cast<int>(port);
    std::shared_ptr<Socket> listener =
        PortTunnel::listen(PortTunnel::preferredLocalPorts(remotePort, std::nullopt));
    if (!listener)
        return std::unexpected(noLocalPort);
    const std::string portText = std::to_string(port);
    std::shared_ptr<PortTunnel> tunnel =
        makeTunnel(UUID::random(), machine.id, port, listener, machine.name + " " + portText);

    std::optional<WirePort> made;
    {
        std::lock_guard guard(lock);
        if (!stopped) {
            tunnels[tunnel->id] = tunnel;
            settings.ports.push_back(
                Settings::Saved{tunnel->id, machine.id, machine.name, port, tunnel->localPort, label});
            save();
            made = wire(settings.ports.back());
        }
    }
    if (!made) {
        tunnel->stop();
        return std::unexpected(stopping);
    }
    tunnel->start();
    NodeLog::info("포트 연결을 열었어요: " + machine.name + "의 " + portText +
                  " → 127.0.0.1:" + std::to_string(tunnel->localPort));
    publish();
    return *made;
}

std::expected<WirePort, Failure> PortService::restart(Settings::Saved saved) {
    std::shared_ptr<Socket> listener = PortTunnel::listen(
        PortTunnel::preferredLocalPorts(static_cast<int>(saved.port), static_cast<int>(saved.localPort)));
    if (!listener)
        return std::unexpected(noLocalPort);
    const std::string name = saved.machineName.value_or(saved.machine) + " " + std::to_string(saved.port);
    std::shared_ptr<PortTunnel> tunnel = makeTunnel(saved.id, saved.machine, saved.port, listener, name);
    std::optional<WirePort> made;
    {
        std::lock_guard guard(lock);
        const auto entry = std::ranges::find(settings.ports, saved.id, &Settings::Saved::id);
        if (!stopped && entry != settings.ports.end()) {
            tunnels[saved.id] = tunnel;
            if (entry->localPort != tunnel->localPort) {
                entry->localPort = tunnel->localPort;
                save();
            }
            made = wire(*entry);
        }
    }
    if (!made) {
        tunnel->stop();
        return std::unexpected(stopping);
    }
    tunnel->start();
    publish();
    return *made;
}

bool PortService::close(const UUID& id) {
    std::lock_guard serial(operation);
    std::shared_ptr<PortTunnel> tunnel;
    {
        std::lock_guard guard(lock);
        const auto entry = std::ranges::find(settings.ports, id, &Settings::Saved::id);
        if (entry == settings.ports.end())
            return false;
        settings.ports.erase(entry);
        save();
        if (auto running = tunnels.find(id); running != tunnels.end()) {
            tunnel = running->second;
            tunnels.erase(running);
        }
    }
    if (tunnel)
        tunnel->stop();
    NodeLog::info("포트 연결을 닫았어요 (127.0.0.1:" + std::to_string(tunnel ? tunnel->localPort : 0) + ")");
    publish();
    return true;
}

std::vector<WirePort> PortService::list() const {
    std::lock_guard guard(lock);
    return makeList();
}

void PortService::restore() {
    std::lock_guard serial(operation);
    std::vector<Settings::Saved> saved;
    {
        std::lock_guard guard(lock);
        saved = settings.ports;
    }
    std::vector<Settings::Saved> restored;
    bool moved = false;
    for (Settings::Saved entry : saved) {
        const std::string name =
            entry.machineName.value_or(entry.machine) + "의 " + std::to_string(entry.port);
        std::shared_ptr<Socket> listener = PortTunnel::listen(
            PortTunnel::preferredLocalPorts(static_cast<int>(entry.port), static_cast<int>(entry.localPort)));
        if (!listener) {
            NodeLog::error("포트 연결을 다시 열지 못했어요: " + name);
            continue;
        }
        std::shared_ptr<PortTunnel> tunnel =
            makeTunnel(entry.id, entry.machine, entry.port, listener,
                       entry.machineName.value_or(entry.machine) + " " + std::to_string(entry.port));
        if (tunnel->localPort != entry.localPort) {
            NodeLog::info("127.0.0.1:" + std::to_string(entry.localPort) + "을 다른 프로그램이 써서 " +
                          std::to_string(tunnel->localPort) + "로 열었어요");
            entry.localPort = tunnel->localPort;
            moved = true;
        }
        {
            std::lock_guard guard(lock);
            if (stopped) {
                tunnel->stop();
                return;
            }
            tunnels[entry.id] = tunnel;
        }
        tunnel->start();
        restored.push_back(entry);
    }
    {
        std::lock_guard guard(lock);
        for (Settings::Saved& current : settings.ports)
            if (auto found = std::ranges::find(restored, current.id, &Settings::Saved::id);
                found != restored.end())
                current = *found;
        if (moved)
            save();
    }
    if (!restored.empty())
        NodeLog::info("포트 연결 " + std::to_string(restored.size()) + "개를 다시 열었어요");
    publish();
}

void PortService::stop() {
    std::map<UUID, std::shared_ptr<PortTunnel>> running;
    {
        std::lock_guard guard(lock);
        stopped = true;
        running = std::exchange(tunnels, {});
    }
    for (const auto& [id, tunnel] : running)
        tunnel->stop();
}

void PortService::subscribe(const UUID& client, std::shared_ptr<const ServerMessageSink> device) {
    std::lock_guard guard(lock);
    subscribers[client] = device;
    queue.post([device, list = makeList()] { device->send({ServerMessage::Ports{list}}); });
}

void PortService::unsubscribe(const UUID& client) {
    std::lock_guard guard(lock);
    subscribers.erase(client);
}

std::vector<WirePort> PortService::makeList() const {
    std::vector<WirePort> list;
    for (const Settings::Saved& saved : settings.ports)
        list.push_back(wire(saved));
    return list;
}

WirePort PortService::wire(const Settings::Saved& saved) const {
    const WireNet net = hub.current();
    const auto tunnel = tunnels.find(saved.id);
    return WirePort{
        .id = saved.id,
        .machine = saved.machine,
        .machineName = net.machineName(saved.machine).value_or(saved.machineName.value_or(saved.machine)),
        .port = saved.port,
        .localPort = saved.localPort,
        .label = saved.label,
        .connections = tunnel == tunnels.end() ? 0 : tunnel->second->count(),
    };
}

std::shared_ptr<PortTunnel> PortService::makeTunnel(const UUID& id, const std::string& machine,
                                                    std::int64_t port, std::shared_ptr<Socket> listener,
                                                    const std::string& name) {
    const std::weak_ptr<PortService> weak = weak_from_this();
    // The window is looked up for every connection: the helper may have restarted on a new one.
    PortTunnel::Opener opener = [weak, machine, port]() -> std::expected<PortTunnel::Remote, Failure> {
        const auto service = weak.lock();
        const std::optional<NetHub::Window> window = service ? service->hub.window() : std::nullopt;
        if (!window)
            return std::unexpected(notJoined);
        return PortTunnel::connect(*window, service->meshSecret, machine, static_cast<int>(port),
                                   windowTimeoutSeconds);
    };
    auto changed = [weak] {
        const auto service = weak.lock();
        if (!service)
            return;
        std::lock_guard guard(service->lock);
        if (std::exchange(service->publishPending, true))
            return;
        service->queue.postAfter(countCoalescing, [weak] {
            if (auto service = weak.lock())
                service->countChanged();
        });
    };
    return PortTunnel::create(id, std::move(listener), std::move(opener), name, std::move(changed));
}

void PortService::countChanged() {
    {
        std::lock_guard guard(lock);
        publishPending = false;
    }
    publish();
}

void PortService::publish() {
    std::lock_guard guard(lock);
    std::vector<WirePort> list = makeList();
    if (sent == list)
        return;
    sent = list;
    std::vector<std::shared_ptr<const ServerMessageSink>> devices;
    for (const auto& [id, device] : subscribers)
        devices.push_back(device);
    // Queued under the lock, so devices get the lists in the order they were made.
    queue.post([devices = std::move(devices), list = std::move(list)] {
        ServerMessageSink::sendToEach(devices, {ServerMessage::Ports{list}});
    });
}

void PortService::save() {
    std::string bytes;
    try {
        bytes = settings.encode();
    } catch (const std::exception& error) {
        NodeLog::error(std::string("ports.json을 쓰지 못했어요: ") + error.what());
        return;
    }
    if (auto written = AtomicFile::replace(settingsFile, bytes); !written)
        NodeLog::error("ports.json을 쓰지 못했어요: " + written.error().systemWords());
}

} // namespace vantle
