// Device-network commands from devices: carried out by the network supervisor, which may wait long for
// its helper, so the node answers the device from a task of its own and goes on at once.

#include "Platform/CallOn.h"
#include "Platform/Spawn.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

namespace vantle {

namespace {

constexpr std::string_view networkOnlyDirect =
    "기기 네트워크 설정은 그 기기에 직접 붙은 화면에서만 바꿀 수 있어요";

} // namespace

void Node::netCommand(NetCommand command, const std::shared_ptr<ConnectedDevice>& client) {
    // A relayed device would change another machine's network from this one.
    if (client->peer()) {
        client->send({ServerMessage::Error{std::string(networkOnlyDirect)}});
        return;
    }
    spawn(executor, answerNetCommand(net, client, std::move(command)));
}

// A command that is done says nothing: the supervisor publishes the state it leads to.
Task<void> Node::answerNetCommand(std::shared_ptr<NetSupervisor> net, std::shared_ptr<ConnectedDevice> client,
                                  NetCommand command) {
    NetSupervisor::Result result = co_await callOn(net->executor, net->perform(std::move(command)));
    if (!result)
        client->send({ServerMessage::Error{result.error().message}});
    else if (const auto* invite = std::get_if<WireNetInvite>(&result->kind))
        client->send({ServerMessage::NetInvite{*invite}});
}

} // namespace vantle
