/*
 * Builds the node's fixed self-description: the system name and feature list are function-local
 * statics, made on first use and then handed out by reference, while the version line is composed
 * anew on each call from the system name and the header's constants.
 */
#include "VantleNodeKit/Node/NodeInfo.h"

#include "Platform/SystemName.h"

namespace vantle {

const std::string& NodeInfo::os() {
    // Initialised once even when threads race to be first.
    static const std::string name = SystemName::current();
    return name;
}

const std::vector<std::string>& NodeInfo::features() {
    static const std::vector<std::string> names{"shells",        "agentChat", "nodeSettings", "setupTerminal",
                                                "presence",      "appToken",  "import",       "screen",
                                                "machineShells", "account"};
    return names;
}

std::string NodeInfo::versionLine() {
    return std::string("vantle-node ") + version + " (" + os() + ", protocol " +
           std::to_string(protocolVersion) + ")";
}

} // namespace vantle
