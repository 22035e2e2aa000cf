// Port tunnels for devices: opened and closed for directly attached devices, and this PC's listening
// ports offered to any device. Each piece of work blocks on sockets or the kernel's tables, so it runs
// on a thread of its own, which answers the device itself; the node goes on at once.

#include "Platform/NodeLog.h"
#include "Platform/ProcessID.h"
#include "VantleNodeKit/Net/Ports/ListeningPorts.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

#include <thread>

namespace vantle {

namespace {

constexpr std::string_view portsOnlyDirect =
    "포트 연결은 그 PC에 직접 붙은 화면에서만 열고 닫을 수 있어요";

ServerMessage error(std::string_view message) {
    return {ServerMessage::Error{std::string(message)}};
}

} // namespace

// Counted as the executor's outside work until it ends, so that nothing it leaves behind outlives it.
void Node::runOffActor(std::move_only_function<void()> work) const {
    std::thread([work = std::move(work), pending = executor.beginOutsideWork()]() mutable {
        work();
    }).detach();
}

void Node::openPort(std::string machine, std::int64_t port, std::optional<std::string> label,
                    const std::shared_ptr<ConnectedDevice>& client) {
    if (client->peer()) {
        client->send(error(portsOnlyDirect));
        return;
    }
    // A tunnel that opens is announced to every device by the port service itself.
    runOffActor([service = ports, client, machine = std::move(machine), port, label = std::move(label)] {
        if (auto opened = service->open(machine, port, label); !opened)
            client->send(error(opened.error().message));
    });
}

void Node::closePort(const UUID& id, const std::shared_ptr<ConnectedDevice>& client) {
    if (client->peer()) {
        client->send(error(portsOnlyDirect));
        return;
    }
    runOffActor([service = ports, client, id] {
        if (!service->close(id))
            client->send(error(PortService::noSuchTunnel));
    });
}

void Node::listPorts(std::string request, const std::shared_ptr<ConnectedDevice>& client) const {
    runOffActor([client, request = std::move(request)] {
        ServerMessage::Listening answer{request, {}};
        if (auto found = ListeningPorts::current({ProcessID::current().value()}))
            answer.ports = std::move(*found);
        else
            NodeLog::error("듣고 있는 포트를 읽지 못했어요: " + found.error().message);
        client->send({std::move(answer)});
    });
}

} // namespace vantle
