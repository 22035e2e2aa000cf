#pragma once

#include "Platform/FileDescriptor.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle {

// A client connection from a chosen address of 127.0.0.0/8, standing for a peer of its own.
class LoopbackPeer {
public:
    LoopbackPeer(const std::string& fromAddress, std::uint16_t port);

    void send(std::string_view bytes);
    // Everything the server sends until it closes the connection or the time is over;
    // `closed` tells which.
    std::string receive(double timeoutSeconds);
    bool closed() const { return closed_; }

private:
    FileDescriptor descriptor_;
    bool closed_ = false;
};

} // namespace vantle
