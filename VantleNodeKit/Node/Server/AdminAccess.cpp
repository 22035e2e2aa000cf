#include "VantleNodeKit/Node/Server/AdminAccess.h"

#include "VantleNodeKit/Node/AdminSecret.h"

namespace vantle {

bool AdminAccess::allows(const std::optional<std::string>& peerAddress,
                         const HTTPServerRequest::Fields& headers, std::string_view adminSecret) {
    if (!peerAddress || !peerAddress->starts_with("127."))
        return false;
    const auto presented = headers.find(std::string(header));
    return presented != headers.end() && AdminSecret::matches(presented->second, adminSecret);
}

} // namespace vantle
