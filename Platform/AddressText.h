#pragma once

#include <array>
#include <string>

namespace vantle {

// The text of an IP address given as its bytes in network order, as the system writes it:
// "127.0.0.1", "::", "::ffff:127.0.0.1".
struct AddressText {
    static std::string ofIPv4(const std::array<unsigned char, 4>& bytes);
    static std::string ofIPv6(const std::array<unsigned char, 16>& bytes);
};

} // namespace vantle
