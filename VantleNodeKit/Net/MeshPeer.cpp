/*
 * Turns a relayed machine into a Pairing record; the machine's own id is not carried into it.
 */
#include "VantleNodeKit/Net/MeshPeer.h"

namespace vantle {

Pairing::Device MeshPeer::device(Pairing::Clock::time_point now) const {
    return Pairing::Device{
        .id = UUID::random(),
        .name = name.empty() ? "다른 기기" : name,
        .tokenHash = "",
        .pairedAt = now,
        .app = std::nullopt,
    };
}

} // namespace vantle
