#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The kernel's tables of TCP sockets, /proc/net/tcp and /proc/net/tcp6, read for the sockets that
// listen. The text comes from outside the program, so every row is checked before it is believed.
struct ProcNetTCP {
    struct Listener {
        // The local address as the system writes it ("127.0.0.1", "::", "::ffff:127.0.0.1").
        std::string address{};
        int port = 0;
        // The socket's inode: how a process's descriptors name the socket.
        std::uint64_t inode = 0;

        bool operator==(const Listener&) const = default;
    };

    // The listening sockets of one table, in the table's order. The heading row and every row that is
    // not a well-formed socket row are passed over.
    static std::vector<Listener> listeners(std::string_view table);
};

} // namespace vantle
