/*
 * Turns each network state and each port list into one message for the same device.
 */
#include "VantleNodeKit/Node/ClientSink.h"

#include "Wire/ServerMessage.h"

namespace vantle {

void ClientSink::sendNet(const WireNet& state) {
    client->send({ServerMessage::Net{state}});
}

void ClientSink::sendPorts(const std::vector<WirePort>& ports) {
    client->send({ServerMessage::Ports{ports}});
}

} // namespace vantle
