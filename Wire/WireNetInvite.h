#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// A one-time code with which another machine joins the device network; also the line the
// mesh helper prints for its invite command.
struct WireNetInvite {
    std::string code{};
    // An ISO 8601 time, passed on exactly as the mesh helper printed it.
    std::string expiresAt{};

    bool operator==(const WireNetInvite&) const = default;
    VANTLE_WIRE_FIELDS(WireNetInvite, code, expiresAt)
};

} // namespace vantle
