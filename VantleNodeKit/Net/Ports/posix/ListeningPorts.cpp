#include "VantleNodeKit/Net/Ports/ListeningPorts.h"

#include "VantleNodeKit/Net/Ports/ProcListeners.h"

namespace vantle {

// The kernel's own tables stand in for PowerShell's listing here.
std::expected<std::vector<WireListeningPort>, Failure>
ListeningPorts::current(const std::set<std::int32_t>& excludingPIDs) {
    const auto entries = ProcListeners::read("/proc");
    if (!entries)
        return std::unexpected(entries.error());
    return visible(*entries, excludingPIDs);
}

} // namespace vantle
