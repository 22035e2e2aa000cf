/*
 * Lists the machine's IPv4 addresses as dotted text, loopback included; a failure to read the
 * interfaces gives an empty list.
 */
#include "Platform/MachineAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace vantle {

std::vector<std::string> MachineAddresses::ipv4() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const ifaddrs* each = interfaces; each; each = each->ifa_next) {
        // An entry may have no address, and only this family has the layout that the cast below
        // relies on.
        if (!each->ifa_addr || each->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(each->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            addresses.emplace_back(text);
    }
    ::freeifaddrs(interfaces);
    return addresses;
}

} // namespace vantle
