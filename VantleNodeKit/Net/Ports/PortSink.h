#pragma once

#include "Wire/WirePort.h"

#include <vector>

namespace vantle {

// A device that receives the list of port tunnels: the node hands the port service one for each
// directly attached device, which sends the list on as the server message "ports".
class PortSink {
public:
    virtual ~PortSink() = default;
    // Called on the port service's queue, in the order the lists were made.
    virtual void sendPorts(const std::vector<WirePort>& ports) = 0;
};

} // namespace vantle
