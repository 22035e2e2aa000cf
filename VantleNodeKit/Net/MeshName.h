#pragma once

#include "Platform/UUID.h"

#include <string>
#include <string_view>

namespace vantle {

// The name under which this PC is known in the device network: a DNS label made from the node's name.
struct MeshName {
    static constexpr std::size_t maxLength = 63;

    // Lower-case letters and digits of the name, each run of anything else one "-", never a "-" at
    // either end, at most 63 characters; "vantle-" and the start of the node id when nothing is left.
    static std::string hostname(std::string_view name, const UUID& id);
};

} // namespace vantle
