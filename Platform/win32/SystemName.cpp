#include "Platform/SystemName.h"

namespace vantle {

const SystemName::Family SystemName::family = SystemName::Family::windows;

// Devices are told the system's family, not its release: every Windows the node runs on is "Windows".
std::string SystemName::current() {
    return "Windows";
}

} // namespace vantle
