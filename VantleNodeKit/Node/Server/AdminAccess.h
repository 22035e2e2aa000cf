#pragma once

#include "VantleNodeKit/Transport/HTTPServerRequest.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Who may use the admin API: only a program on this machine that can read the admin secret. The
// peer's address must be one of this machine's own (a loopback one, or the address of one of its
// interfaces, as for a node that listens on that address alone) and the X-Vantle-Admin header must
// carry the secret.
struct AdminAccess {
    static constexpr std::string_view header = "x-vantle-admin";

    // Compares digests of the presented and the stored secret in constant time, never the raw values.
    static bool allows(const std::optional<std::string>& peerAddress,
                       const HTTPServerRequest::Fields& headers, std::string_view adminSecret);
};

} // namespace vantle
