#include "Platform/AddressText.h"

#include "Platform/win32/Winsock.h"

#include <ws2tcpip.h>

namespace vantle {

namespace {

// inet_ntop fails only for a family it does not know or a buffer too small, neither of which can happen
// here; it needs Winsock started like every Winsock call.
std::string written(int family, const unsigned char* bytes) {
    Winsock::start();
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, bytes, text, sizeof text);
    return text;
}

} // namespace

std::string AddressText::ofIPv4(const std::array<unsigned char, 4>& bytes) {
    return written(AF_INET, bytes.data());
}

std::string AddressText::ofIPv6(const std::array<unsigned char, 16>& bytes) {
    return written(AF_INET6, bytes.data());
}

} // namespace vantle
