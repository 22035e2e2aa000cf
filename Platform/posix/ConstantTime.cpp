/*
 * Compares two byte strings so that the time taken does not show where equal-length inputs differ.
 */
#include "Platform/ConstantTime.h"

#include <openssl/crypto.h>

namespace vantle {

bool ConstantTime::equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace vantle
