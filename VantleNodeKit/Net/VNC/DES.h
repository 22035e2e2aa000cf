#pragma once

#include <array>
#include <cstdint>

namespace vantle {

// The Data Encryption Standard (FIPS 46-3), encryption only, for the challenge answer of
// VNC authentication. Single DES is no longer offered by the system's crypto library
// without its legacy module, and this is all the node needs of it.
class DES {
public:
    using Key = std::array<std::uint8_t, 8>;
    using Block = std::array<std::uint8_t, 8>;

    // The parity bit of each key byte (its lowest) is ignored, as the standard says.
    explicit DES(const Key& key);

    Block encrypt(const Block& block) const;

private:
    std::array<std::uint64_t, 16> roundKeys_; // 48 bits each
};

} // namespace vantle
