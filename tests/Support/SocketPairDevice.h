#pragma once

#include "Platform/FileDescriptor.h"
#include "VantleNodeKit/Node/Hosting/DeviceOutbox.h"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace vantle::test {

// A device at the far end of a local socket pair, reached through an outbox that writes whole messages
// to the near end; the test reads (or does not read) the far end.
struct SocketPairDevice {
    FileDescriptor near;
    FileDescriptor far;
    std::shared_ptr<DeviceOutbox> outbox;

    explicit SocketPairDevice(DeviceOutbox::Limits limits = {}) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("socketpair failed");
        near = FileDescriptor(ends[0]);
        far = FileDescriptor(ends[1]);
        const int descriptor = near.get();
        outbox = std::make_shared<DeviceOutbox>(
            [descriptor](DeviceOutbox::Kind, std::string_view bytes) { return sendAll(descriptor, bytes); },
            [descriptor] { ::shutdown(descriptor, SHUT_RDWR); }, limits);
    }

    // Without SIGPIPE once the connection is shut down, as the node's sockets send.
    static bool sendAll(int descriptor, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Reads until `count` bytes came or the connection ended.
    std::string read(std::size_t count) const {
        std::string bytes(count, '\0');
        std::size_t filled = 0;
        while (filled < count) {
            const ssize_t got = ::read(far.get(), bytes.data() + filled, count - filled);
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        return bytes;
    }
};

} // namespace vantle::test
