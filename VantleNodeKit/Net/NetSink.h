#pragma once

#include "Wire/WireNet.h"

namespace vantle {

// A device that receives the device network's state: the node hands the hub one for each directly
// attached device, which sends each state on as the server message "net".
class NetSink {
public:
    virtual ~NetSink() = default;
    // Called on the hub's queue, in publication order.
    virtual void sendNet(const WireNet& state) = 0;
};

} // namespace vantle
