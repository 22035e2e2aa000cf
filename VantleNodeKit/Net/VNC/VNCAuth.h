#pragma once

#include <string>
#include <string_view>

namespace vantle {

// The answer to a VNC authentication challenge.
struct VNCAuth {
    // The challenge encrypted with DES in 8-byte blocks from its start (a trailing partial
    // block is dropped), keyed by the first 8 bytes of the password's UTF-8, zero-padded,
    // each byte with its bits in reverse order: VNC servers read key bytes from the least
    // significant bit, the standard from the most.
    static std::string response(std::string_view challenge, std::string_view password);
};

} // namespace vantle
