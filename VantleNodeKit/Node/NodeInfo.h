#pragma once

#include <string>
#include <vector>

namespace vantle {

// The node's fixed self-description, the same for the whole run.
struct NodeInfo {
    static constexpr const char* version = "1.3.0";
    static constexpr int protocolVersion = 1;

    // The running system's name as the kernel reports it ("Linux").
    static const std::string& os();
    // The optional features every device is told about in hello, in this order.
    static const std::vector<std::string>& features();
    // "vantle-node 1.3.0 (Linux, protocol 1)".
    static std::string versionLine();
};

} // namespace vantle
