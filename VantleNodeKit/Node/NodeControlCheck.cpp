// The control check: the mesh helper examines whether this PC could serve the device network as its
// control PC, and every authenticated device sees how the check goes.

#include "Platform/Spawn.h"
#include "VantleNodeKit/Net/NetHelper.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

namespace vantle {

void Node::checkControl(bool keep) {
    // One helper at a time: a second request hears how the running one goes.
    if (controlProcess) {
        publishControl();
        return;
    }
    // The control server holds the ports that the check would test.
    if (net->current().control) {
        controlCheck = controlCheck.refused(std::string(WireControlCheck::whileControlling));
        publishControl();
        return;
    }
    const auto helper = NetHelper::locate(configuration.netHelperPath, configuration.environment);
    if (!helper) {
        controlCheck = controlCheck.refused(std::string(WireControlCheck::helperNotFound));
        publishControl();
        return;
    }
    std::vector<std::string> arguments{"check-control", "--json"};
    if (keep)
        arguments.insert(arguments.end(), {"--keep", std::string(controlKeepTime)});
    auto child = NetChild::launch(*helper, arguments, configuration.environment, "check-control");
    if (!child) {
        controlCheck = controlCheck.refused(std::string(WireControlCheck::helperFailedPrefix) +
                                            child.error().description());
        publishControl();
        return;
    }
    controlProcess = *child;
    controlCheck = controlCheck.started();
    publishControl();
    spawn(executor, followControl(executor, weak_from_this(), controlProcess, keep));
}

// The helper's first line is its report; later lines are not read. Counted as the executor's outside
// work until the helper's end has been handled, so that the end never finds the executor gone.
Task<void> Node::followControl(Executor& executor, std::weak_ptr<Node> node, std::shared_ptr<NetChild> child,
                               bool keep) {
    auto pending = executor.beginOutsideWork();
    bool reported = false;
    for (;;) {
        std::optional<NetChildEvent> event = co_await child->events().next(executor);
        if (!event)
            break;
        const auto alive = node.lock();
        if (event->kind == NetChildEvent::Kind::exit) {
            if (alive)
                alive->controlEnded(event->status);
        } else if (!std::exchange(reported, true) && alive) {
            alive->controlReported(WireControlReport::fromLine(event->bytes), keep);
        }
    }
}

void Node::controlReported(std::optional<WireControlReport> report, bool keep) {
    if (auto next = controlCheck.reported(std::move(report), keep, controlProcess != nullptr)) {
        controlCheck = std::move(*next);
        publishControl();
    }
}

void Node::controlEnded(std::int32_t status) {
    controlProcess.reset();
    if (auto next = controlCheck.ended(status)) {
        controlCheck = std::move(*next);
        publishControl();
    }
}

// Every call sends: a device that asks again hears the check as it stands.
void Node::publishControl() {
    const ServerMessage message{ServerMessage::ControlCheck{controlCheck}};
    for (const auto& client : authenticatedClients())
        client->send(message);
}

} // namespace vantle
