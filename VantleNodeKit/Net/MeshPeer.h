#pragma once

#include "VantleNodeKit/Net/Pairing.h"

#include <string>

namespace vantle {

// The machine of the device network that a request relayed by the mesh helper came from.
struct MeshPeer {
    std::string id;
    std::string name;

    // The device record a relayed client is accepted as in place of a paired device: a fresh id on
    // every call, no token, named after the machine ("다른 기기" when it has no name).
    Pairing::Device device(Pairing::Clock::time_point now = Pairing::Clock::now()) const;

    friend bool operator==(const MeshPeer&, const MeshPeer&) = default;
};

} // namespace vantle
