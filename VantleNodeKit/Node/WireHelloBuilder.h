#pragma once

#include "Platform/UUID.h"
#include "Wire/WireHello.h"

#include <string>
#include <vector>

namespace vantle {

// Makes the hello a device gets once its auth succeeds.
struct WireHelloBuilder {
    // The node's identity, the user's home folder and the roots a device may browse, with the
    // node's system, version, choices and features. `viaPeer` is left for the caller to set.
    static WireHello build(const UUID& nodeID, std::string name, std::string home,
                           std::vector<std::string> roots);
};

} // namespace vantle
