#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The certificate the hosted relay issues for this node's relay key: the payload JSON in unpadded
// base64url, a ".", and a signature the node does not interpret. Whether a payload is acceptable is
// the caller's decision.
struct RelayCertificate {
    struct Payload {
        std::string typ;
        std::string key;
        std::optional<std::string> sub;
        std::optional<std::string> node;
        friend bool operator==(const Payload&, const Payload&) = default;
    };

    static constexpr std::size_t maximumLength = 4096;

    static std::optional<Payload> payload(std::string_view certificate);
};

} // namespace vantle
