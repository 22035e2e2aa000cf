#include "VantleNodeKit/Net/Ports/SocketOwners.h"

#include "Platform/FileContents.h"
#include "Platform/UTF8Path.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vantle {

namespace {

using Entries = std::filesystem::directory_iterator;

std::optional<std::int32_t> processID(std::string_view name) {
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Every process of the table, lowest id first, so that a socket shared after a fork goes to the
// process that made it.
std::vector<std::int32_t> processIDs(const std::filesystem::path& processes) {
    std::vector<std::int32_t> pids;
    std::error_code error;
    for (Entries entry(processes, error); !error && entry != Entries(); entry.increment(error))
        if (const auto pid = processID(utf8Text(entry->path().filename())))
            pids.push_back(*pid);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string commandName(const std::filesystem::path& process) {
    auto name = FileContents::read(process / "comm").value_or("");
    if (name.ends_with('\n'))
        name.pop_back();
    return name;
}

// The sockets among the process's descriptors that are still wanted; nothing when its descriptors
// cannot be read (it has ended, or it is not ours to look into).
std::vector<std::uint64_t> heldSockets(const std::filesystem::path& process,
                                       const std::set<std::uint64_t>& wanted) {
    std::vector<std::uint64_t> held;
    std::error_code error;
    for (Entries entry(process / "fd", error); !error && entry != Entries(); entry.increment(error)) {
        // A descriptor closed since the folder was read has no link left to read.
        std::error_code closed;
        const auto link = std::filesystem::read_symlink(entry->path(), closed);
        if (closed)
            continue;
        const auto inode = SocketOwners::socketInode(utf8Text(link));
        if (inode && wanted.contains(*inode))
            held.push_back(*inode);
    }
    return held;
}

} // namespace

std::map<std::uint64_t, SocketOwners::Owner> SocketOwners::find(const std::set<std::uint64_t>& inodes,
                                                                const std::filesystem::path& processes) {
    std::map<std::uint64_t, Owner> owners;
    std::set<std::uint64_t> wanted = inodes;
    for (const std::int32_t pid : processIDs(processes)) {
        if (wanted.empty())
            break;
        const auto process = processes / std::to_string(pid);
        const auto held = heldSockets(process, wanted);
        if (held.empty())
            continue;
        const Owner owner{pid, commandName(process)};
        for (const std::uint64_t inode : held)
            if (wanted.erase(inode))
                owners.emplace(inode, owner);
    }
    return owners;
}

std::optional<std::uint64_t> SocketOwners::socketInode(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']'))
        return std::nullopt;
    const std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return inode;
}

} // namespace vantle
