#include "VantleNodeKit/Net/Ports/ListeningPorts.h"

#include "Platform/FileContents.h"
#include "VantleNodeKit/Net/Ports/ProcNetTCP.h"
#include "VantleNodeKit/Net/Ports/SocketOwners.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <map>

namespace vantle {

namespace {

// Lower is preferred; none for an address that is not offered.
std::optional<int> rank(std::string_view address) {
    constexpr std::array<std::string_view, 4> preferred{"127.0.0.1", "0.0.0.0", "::1", "::"};
    const auto found = std::ranges::find(preferred, address);
    if (found == preferred.end())
        return std::nullopt;
    return static_cast<int>(found - preferred.begin());
}

bool isOfferedPort(int port) {
    if (port < 1 || port > 65535)
        return false;
    return port > 1023 ||
           std::ranges::find(ListeningPorts::keptSystemPorts, port) != ListeningPorts::keptSystemPorts.end();
}

// Names compare without regard to case, and a Windows executable's ".exe" does not count.
bool isOwnProcess(std::string_view process) {
    std::string name(process);
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return std::ranges::find(ListeningPorts::ownProcesses, name) != ListeningPorts::ownProcesses.end();
}

// Only the sockets that could be offered are looked for among the processes' descriptors: the walk
// ends as soon as each has its owner.
std::vector<ListeningPorts::Entry> ownedEntries(const std::vector<ProcNetTCP::Listener>& listeners,
                                                const std::filesystem::path& processes) {
    std::vector<const ProcNetTCP::Listener*> candidates;
    std::set<std::uint64_t> inodes;
    for (const auto& listener : listeners) {
        if (!isOfferedPort(listener.port) || !rank(listener.address))
            continue;
        candidates.push_back(&listener);
        inodes.insert(listener.inode);
    }
    const auto owners = SocketOwners::find(inodes, processes);
    std::vector<ListeningPorts::Entry> entries;
    entries.reserve(candidates.size());
    for (const auto* listener : candidates) {
        ListeningPorts::Entry entry{listener->address, listener->port, std::nullopt, ""};
        if (const auto owner = owners.find(listener->inode); owner != owners.end()) {
            entry.pid = owner->second.pid;
            entry.process = owner->second.process;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

std::expected<std::vector<WireListeningPort>, Failure>
ListeningPorts::current(const std::set<std::int32_t>& excludingPIDs, const std::filesystem::path& processes) {
    const auto ipv4 = FileContents::read(processes / "net/tcp");
    if (!ipv4)
        return std::unexpected(Failure{unreadableTable});
    auto listeners = ProcNetTCP::listeners(*ipv4);
    // A machine without IPv6 has no table for it.
    if (const auto ipv6 = FileContents::read(processes / "net/tcp6"))
        std::ranges::move(ProcNetTCP::listeners(*ipv6), std::back_inserter(listeners));
    return visible(ownedEntries(listeners, processes), excludingPIDs);
}

std::vector<WireListeningPort> ListeningPorts::visible(const std::vector<Entry>& entries,
                                                       const std::set<std::int32_t>& excludingPIDs) {
    struct Kept {
        int rank;
        const Entry* entry;
    };
    std::map<int, Kept> byPort;
    for (const Entry& entry : entries) {
        if (!isOfferedPort(entry.port) || (entry.pid && excludingPIDs.contains(*entry.pid)) ||
            isOwnProcess(entry.process))
            continue;
        const auto addressRank = rank(entry.address);
        if (!addressRank)
            continue;
        const auto [kept, added] = byPort.try_emplace(entry.port, Kept{*addressRank, &entry});
        if (!added && kept->second.rank > *addressRank)
            kept->second = Kept{*addressRank, &entry};
    }
    std::vector<WireListeningPort> offered;
    offered.reserve(byPort.size());
    for (const auto& [port, kept] : byPort)
        offered.push_back(WireListeningPort{port, kept.entry->process, kept.entry->address});
    return offered;
}

} // namespace vantle
