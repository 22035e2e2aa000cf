#include "VantleNodeKit/Net/Ports/ListeningPorts.h"

#include "Platform/PowerShell.h"
#include "Platform/ProcessEnvironment.h"
#include "Platform/SystemCommandRunner.h"
#include "Platform/Unicode.h"

namespace vantle {

// A PowerShell that runs past its limit is ended, and what it printed until then is read.
std::expected<std::vector<WireListeningPort>, Failure>
ListeningPorts::current(const std::set<std::int32_t>& excludingPIDs) {
    SystemCommandRunner runner;
    const auto listed = runner.run({.executable = PowerShell::executable(ProcessEnvironment::current()),
                                    .arguments = powerShellArguments(),
                                    .timeLimit = powerShellLimit});
    if (!listed)
        return std::unexpected(Failure{powerShellFailed});
    return visible(parseWindows(Unicode::repaired(listed->standardOutput)), excludingPIDs);
}

} // namespace vantle
