#pragma once

#include "VantleNodeKit/Net/Ports/PortSink.h"
#include "VantleNodeKit/Node/Hosting/ScreenClient.h"

#include <memory>

namespace vantle {

// A directly attached device as the port service sees it: each list goes out as "ports".
class ClientPortSink final : public PortSink {
public:
    explicit ClientPortSink(std::shared_ptr<ScreenClient> client) : client(std::move(client)) {}

    void sendPorts(const std::vector<WirePort>& ports) override;

private:
    const std::shared_ptr<ScreenClient> client;
};

} // namespace vantle
