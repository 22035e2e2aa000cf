/*
 * Lists the machine's IPv4 unicast addresses as text, in the order Windows reports them. One
 * function fetches the adapter records into a byte buffer, and the other walks the linked records
 * inside it. A failed query gives an empty list, just as having no address does.
 */
#include "Platform/MachineAddresses.h"

#include "Platform/AddressText.h"

#include <array>
#include <cstring>
#include <winsock2.h>
// After Winsock's header, which it needs.
#include <iphlpapi.h>

namespace vantle {

namespace {

// The adapters' list, asked again while it grows between asking for its size and reading it.
std::vector<unsigned char> adapterList() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> list;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // After an overflow, size holds what the call said it needs, so the next attempt grows the
        // buffer to that.
        list.resize(size);
        const ULONG result = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
            reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data()), &size);
        if (result == ERROR_SUCCESS)
            return list;
        if (result != ERROR_BUFFER_OVERFLOW)
            return {};
    }
    return {};
}

} // namespace

std::vector<std::string> MachineAddresses::ipv4() {
    // The records point into this buffer, so it has to live until the walk ends.
    std::vector<unsigned char> list = adapterList();
    std::vector<std::string> addresses;
    if (list.empty())
        return addresses;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.data()); adapter;
         adapter = adapter->Next) {
        for (const auto* each = adapter->FirstUnicastAddress; each; each = each->Next) {
            const sockaddr* address = each->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET)
                continue;
            std::array<unsigned char, 4> bytes;
            std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, bytes.size());
            addresses.push_back(AddressText::ofIPv4(bytes));
        }
    }
    return addresses;
}

} // namespace vantle
