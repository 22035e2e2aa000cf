#pragma once

#include <string>
#include <vector>

namespace vantle {

struct MachineAddresses {
    // The IPv4 addresses of this machine's interfaces in dotted form, loopback included; empty when
    // they cannot be listed.
    static std::vector<std::string> ipv4();
};

} // namespace vantle
