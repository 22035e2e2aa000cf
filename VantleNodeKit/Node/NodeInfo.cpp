#include "VantleNodeKit/Node/NodeInfo.h"

#include <sys/utsname.h>

namespace vantle {

const std::string& NodeInfo::os() {
    static const std::string name = [] {
        utsname system{};
        return uname(&system) == 0 ? std::string(system.sysname) : std::string("Linux");
    }();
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
