/*
 * Wraps each port list in one Ports message for its client.
 */
#include "VantleNodeKit/Node/ClientPortSink.h"

#include "Wire/ServerMessage.h"

namespace vantle {

void ClientPortSink::sendPorts(const std::vector<WirePort>& ports) {
    client->send({ServerMessage::Ports{ports}});
}

} // namespace vantle
