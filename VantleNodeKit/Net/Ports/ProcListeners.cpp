/*
 * Joins the kernel's rows of listening sockets to the processes that hold them, with the socket
 * inode as the key. The IPv4 rows are read first and the IPv6 rows appended, then rows that may
 * not be offered are dropped. The owners of the rest are looked up in a single call, and each
 * remaining row becomes one entry in the same order.
 */
#include "VantleNodeKit/Net/Ports/ProcListeners.h"

#include "Platform/FileContents.h"
#include "VantleNodeKit/Net/Ports/ProcNetTCP.h"
#include "VantleNodeKit/Net/Ports/SocketOwners.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace vantle {

namespace {

// Only the sockets that could be offered are looked for among the processes' descriptors: the walk
// ends as soon as each has its owner.
std::vector<ListeningPorts::Entry> ownedEntries(const std::vector<ProcNetTCP::Listener>& listeners,
                                                const std::filesystem::path& processes) {
    // These point into `listeners`, which must stay unchanged until the entries are built.
    std::vector<const ProcNetTCP::Listener*> candidates;
    std::set<std::uint64_t> inodes;
    for (const auto& listener : listeners) {
        if (!ListeningPorts::mayOffer(listener.address, listener.port))
            continue;
        candidates.push_back(&listener);
        inodes.insert(listener.inode);
    }
    const auto owners = SocketOwners::find(inodes, processes);
    std::vector<ListeningPorts::Entry> entries;
    entries.reserve(candidates.size());
    for (const auto* listener : candidates) {
        // A socket whose owner was not found is still listed, with no pid and an empty process
        // name.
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

std::expected<std::vector<ListeningPorts::Entry>, Failure>
ProcListeners::read(const std::filesystem::path& processes) {
    const auto ipv4 = FileContents::read(processes / "net/tcp");
    if (!ipv4)
        return std::unexpected(Failure{unreadableTable});
    auto listeners = ProcNetTCP::listeners(*ipv4);
    if (const auto ipv6 = FileContents::read(processes / "net/tcp6"))
        std::ranges::move(ProcNetTCP::listeners(*ipv6), std::back_inserter(listeners));
    return ownedEntries(listeners, processes);
}

} // namespace vantle
