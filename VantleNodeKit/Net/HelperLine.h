#pragma once

#include "Wire/WireCoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// One JSON line that a long-running mesh helper prints. Every key is optional and unknown keys are
// ignored, but a key of the wrong type makes the whole line unreadable.
struct HelperLine {
    // "ready" or "error".
    std::optional<std::string> event;
    std::optional<std::string> message;
    // The join helper's web relay: "connecting", "online" or "failed".
    std::optional<std::string> relay;
    // The join helper's ready line: its local window "host:port", this machine's id and host name.
    std::optional<std::string> local;
    std::optional<std::string> id;
    std::optional<std::string> hostname;
    // The control server's ready line: its address for others and on the local network, and whether
    // the router's port was opened and the public address loops back.
    std::optional<std::string> url;
    std::optional<std::string> localURL;
    std::optional<bool> mapped;
    std::optional<bool> loopback;

    static std::optional<HelperLine> parse(std::string_view line) {
        auto decoded = WireCoding::read<HelperLine>(line);
        return decoded ? std::optional(std::move(*decoded)) : std::nullopt;
    }

    friend bool operator==(const HelperLine&, const HelperLine&) = default;
    VANTLE_WIRE_FIELDS(HelperLine, event, message, relay, local, id, hostname, url, localURL, mapped,
                       loopback)
};

} // namespace vantle
