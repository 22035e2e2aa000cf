#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vantle {

// Which process holds a socket, found the way the kernel shows it: each process's descriptors are
// links under /proc/<pid>/fd, and a socket's link reads "socket:[<inode>]".
struct SocketOwners {
    struct Owner {
        std::int32_t pid = 0;
        // The process's command name as the kernel keeps it (cut to 15 bytes).
        std::string process{};

        bool operator==(const Owner&) const = default;
    };

    // The owners of those sockets that can be found. A socket held by several processes goes to the
    // lowest process id; one held only by processes that cannot be looked into (another user's, for
    // a process without privileges) is left out.
    static std::map<std::uint64_t, Owner> find(const std::set<std::uint64_t>& inodes,
                                               const std::filesystem::path& processes = "/proc");

    // The inode of a descriptor link's text when the descriptor is a socket.
    static std::optional<std::uint64_t> socketInode(std::string_view link);
};

} // namespace vantle
