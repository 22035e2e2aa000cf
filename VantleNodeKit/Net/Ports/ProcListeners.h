#pragma once

#include "Platform/Failure.h"
#include "VantleNodeKit/Net/Ports/ListeningPorts.h"

#include <expected>
#include <filesystem>
#include <vector>

namespace vantle {

// The listening sockets of a Linux machine with their owners, as its process folder (/proc) shows them:
// the kernel's TCP tables (ProcNetTCP) and the processes' descriptors (SocketOwners). Read without
// starting a program.
struct ProcListeners {
    static constexpr const char* unreadableTable = "열린 포트 목록을 읽지 못했어요";

    // The listeners that could be offered (ListeningPorts::mayOffer), IPv4's first, with their owners
    // where they can be found. Fails only when the table of IPv4 sockets cannot be read; a machine
    // without IPv6 has no IPv6 table.
    static std::expected<std::vector<ListeningPorts::Entry>, Failure>
    read(const std::filesystem::path& processes);
};

} // namespace vantle
