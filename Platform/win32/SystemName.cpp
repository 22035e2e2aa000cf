#include "Platform/SystemName.h"

namespace vantle {

// Devices are told the system's family, not its release: every Windows the node runs on is "Windows".
std::string SystemName::current() {
    return "Windows";
}

} // namespace vantle
