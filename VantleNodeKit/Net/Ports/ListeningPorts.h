#pragma once

#include "Platform/Failure.h"
#include "Wire/WireListeningPort.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The TCP ports of this machine worth offering to a device that wants to tunnel to one: listeners on
// the loopback or all-interfaces address, no system ports but SSH, none of the node's own processes;
// one entry per port, sorted by port. Read from the kernel's socket tables and the processes'
// descriptors, without starting a program.
struct ListeningPorts {
    // One listening socket with its owner, when the owner could be found.
    struct Entry {
        std::string address{};
        int port = 0;
        std::optional<std::int32_t> pid{};
        std::string process{};

        bool operator==(const Entry&) const = default;
    };

    static constexpr const char* unreadableTable = "열린 포트 목록을 읽지 못했어요";

    // The only port below 1024 that is offered.
    static constexpr std::array<int, 1> keptSystemPorts{22};
    // Process names never offered: the node, its launcher and the mesh helper.
    static constexpr std::array<std::string_view, 3> ownProcesses{"vantle-node", "vantle-nodew",
                                                                  "vantle-net"};

    // The offered ports of this machine, leaving out the processes given. Fails only when the
    // kernel's table of IPv4 sockets cannot be read; a machine without IPv6 has no IPv6 table.
    static std::expected<std::vector<WireListeningPort>, Failure>
    current(const std::set<std::int32_t>& excludingPIDs, const std::filesystem::path& processes = "/proc");

    // The offered ports among the entries: the best-ranked address per port, the earlier entry on a
    // tie, sorted by port.
    static std::vector<WireListeningPort> visible(const std::vector<Entry>& entries,
                                                  const std::set<std::int32_t>& excludingPIDs);
};

} // namespace vantle
