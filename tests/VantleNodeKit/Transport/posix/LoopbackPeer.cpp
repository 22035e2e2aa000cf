#include "LoopbackPeer.h"

#include "Platform/posix/DescriptorNumber.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vantle {
namespace {

sockaddr_in addressOf(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

} // namespace

LoopbackPeer::LoopbackPeer(const std::string& fromAddress, std::uint16_t port)
    : descriptor_(handleOf(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))) {
    // Port 0 leaves the choice of source port to the system; only the address is fixed.
    sockaddr_in local = addressOf(fromAddress, 0);
    sockaddr_in server = addressOf("127.0.0.1", port);
    if (!descriptor_ ||
        ::bind(descriptorOf(descriptor_), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(descriptorOf(descriptor_), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        throw std::runtime_error("cannot connect from " + fromAddress);
    }
}

void LoopbackPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test process. The call may take only part of the bytes, so
        // the loop goes on with the rest.
        const ssize_t sent = ::send(descriptorOf(descriptor_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return; // the server closed: what it answered is still there to receive
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string LoopbackPeer::receive(double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole reply: with 2 seconds allowed and data arriving after 1.5, the
    // next poll waits at most 500 ms.
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::string reply;
    while (!closed_) {
        // Clamped at zero because poll takes a negative timeout as no limit. With zero it still
        // reports bytes that have already arrived.
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        pollfd readable{descriptorOf(descriptor_), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[65536];
        const ssize_t received = ::recv(descriptorOf(descriptor_), buffer, sizeof buffer, 0);
        if (received <= 0) {
            closed_ = true; // the end of the stream or a reset
        } else {
            reply.append(buffer, static_cast<std::size_t>(received));
        }
    }
    return reply;
}

} // namespace vantle
