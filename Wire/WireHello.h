#pragma once

#include "Wire/WireChoice.h"

namespace vantle {

// What a device learns of the node once it has authenticated: who the node is, what it
// runs on, the folders a device may browse, the options it may offer and the node's
// optional features.
struct WireHello {
    UUID nodeID{};
    std::string name{};
    std::string os{};
    std::string version{};
    std::int64_t protocolVersion = 0;
    std::string home{};
    std::vector<std::string> roots{};
    std::vector<WireChoice> models{};
    std::vector<WireChoice> permissionModes{};
    std::vector<WireChoice> efforts{};
    // WireFeature names.
    std::optional<std::vector<std::string>> features{};
    // Set when the device's connection came through another machine of the device network.
    std::optional<bool> viaPeer{};

    // Whether features lists exactly this name.
    bool supports(std::string_view feature) const;

    bool operator==(const WireHello&) const = default;
    VANTLE_WIRE_FIELDS(WireHello, nodeID, name, os, version, protocolVersion, home, roots, models,
                       permissionModes, efforts, features, viaPeer)
};

} // namespace vantle
