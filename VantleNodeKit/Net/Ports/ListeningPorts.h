#pragma once

#include "Platform/Failure.h"
#include "Wire/WireListeningPort.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The TCP ports of this machine worth offering to a device that wants to tunnel to one: listeners on
// the loopback or all-interfaces address, no system ports but SSH, none of the node's own processes;
// one entry per port, sorted by port. Windows PowerShell lists them on Windows; elsewhere the kernel's
// socket tables stand in for it (ProcListeners). Each system's body of `current` is in its own folder.
struct ListeningPorts {
    // One listening socket with its owner, when the owner could be found.
    struct Entry {
        std::string address{};
        int port = 0;
        std::optional<std::int32_t> pid{};
        std::string process{};

        bool operator==(const Entry&) const = default;
    };

    static constexpr const char* powerShellFailed = "PowerShell을 실행하지 못했어요";

    // The only port below 1024 that is offered.
    static constexpr std::array<int, 1> keptSystemPorts{22};
    // Process names never offered: the node, its launcher and the mesh helper.
    static constexpr std::array<std::string_view, 3> ownProcesses{"vantle-node", "vantle-nodew",
                                                                  "vantle-net"};

    // What PowerShell runs: every listening endpoint as a line of its address, port, owning process id
    // and that process's name (empty when the process has gone), separated by tabs, in UTF-8. Errors of
    // the listing are silenced, so a failed listing prints nothing.
    static constexpr std::string_view windowsScript =
        "[Console]::OutputEncoding = [Text.Encoding]::UTF8\n"
        "$names = @{}\n"
        "Get-Process | ForEach-Object { $names[[int]$_.Id] = $_.ProcessName }\n"
        "Get-NetTCPConnection -State Listen -ErrorAction SilentlyContinue | ForEach-Object {\n"
        "  \"{0}`t{1}`t{2}`t{3}\" -f $_.LocalAddress, $_.LocalPort, $_.OwningProcess, "
        "$names[[int]$_.OwningProcess]\n"
        "}";
    // PowerShell's arguments for the script: no profile, no questions, no execution policy in the way.
    static std::vector<std::string> powerShellArguments();
    // How long PowerShell may take; what it printed by then is read.
    static constexpr std::chrono::seconds powerShellLimit{10};

    // The offered ports of this machine, leaving out the processes given. Blocks while the system is
    // asked. Fails when it cannot be asked: PowerShell does not start, or the kernel's table of IPv4
    // sockets cannot be read.
    static std::expected<std::vector<WireListeningPort>, Failure>
    current(const std::set<std::int32_t>& excludingPIDs);

    // The entries of the script's output. A line without a decimal port in its second field is passed
    // over; a process id that does not read as one is left out.
    static std::vector<Entry> parseWindows(std::string_view output);

    // Whether a listener on that address and port could be offered at all, whoever owns it.
    static bool mayOffer(std::string_view address, int port);

    // The offered ports among the entries: the best-ranked address per port, the earlier entry on a
    // tie, sorted by port.
    static std::vector<WireListeningPort> visible(const std::vector<Entry>& entries,
                                                  const std::set<std::int32_t>& excludingPIDs);
};

} // namespace vantle
