#pragma once

#include "VantleNodeKit/Net/VNC/DES.h"

// The system crypto library's own single DES, kept in its low-level interface, serves the
// tests as an implementation written by someone else.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

namespace vantle::test {

inline DES::Block referenceEncrypt(const DES::Key& key, const DES::Block& block) {
    DES_cblock keyBlock;
    std::copy(key.begin(), key.end(), keyBlock);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&keyBlock, &schedule);
    DES_cblock input;
    DES_cblock output;
    std::copy(block.begin(), block.end(), input);
    DES_ecb_encrypt(&input, &output, &schedule, DES_ENCRYPT);
    DES::Block result;
    std::copy(std::begin(output), std::end(output), result.begin());
    return result;
}

} // namespace vantle::test
