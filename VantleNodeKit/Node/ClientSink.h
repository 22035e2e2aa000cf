#pragma once

#include "VantleNodeKit/Net/NetSink.h"
#include "VantleNodeKit/Net/Ports/PortSink.h"
#include "VantleNodeKit/Node/Hosting/ConnectedDevice.h"

#include <memory>

namespace vantle {

// A directly attached device as the device network and the port service see it: each state goes out
// as "net", each list of tunnels as "ports".
class ClientSink final : public NetSink, public PortSink {
public:
    explicit ClientSink(std::shared_ptr<ConnectedDevice> client) : client(std::move(client)) {}

    void sendNet(const WireNet& state) override;
    void sendPorts(const std::vector<WirePort>& ports) override;

private:
    const std::shared_ptr<ConnectedDevice> client;
};

} // namespace vantle
