#include "VantleNodeKit/Node/Server/AdminAccess.h"

#include "Platform/MachineAddresses.h"
#include "VantleNodeKit/Node/AdminSecret.h"

#include <algorithm>

namespace vantle {

namespace {

bool presentsTheSecret(const HTTPServerRequest::Fields& headers, std::string_view adminSecret) {
    const auto presented = headers.find(std::string(AdminAccess::header));
    return presented != headers.end() && AdminSecret::matches(presented->second, adminSecret);
}

// A connection whose source is one of this machine's addresses comes from this machine: the system
// drops packets from outside that claim such a source.
bool isOwnAddress(const std::string& address) {
    const std::vector<std::string> own = MachineAddresses::ipv4();
    return std::ranges::find(own, address) != own.end();
}

} // namespace

bool AdminAccess::allows(const std::optional<std::string>& peerAddress,
                         const HTTPServerRequest::Fields& headers, std::string_view adminSecret) {
    if (!peerAddress || !presentsTheSecret(headers, adminSecret))
        return false;
    // The interfaces are listed only for a peer that has the secret: nobody else makes the node look.
    return peerAddress->starts_with("127.") || isOwnAddress(*peerAddress);
}

} // namespace vantle
