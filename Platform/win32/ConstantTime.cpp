#include "Platform/ConstantTime.h"

namespace vantle {

bool ConstantTime::equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Every byte is looked at whatever the first difference; the volatile keeps the compiler from
    // ending the loop early once a difference is certain.
    volatile unsigned char difference = 0;
    for (std::size_t at = 0; at < a.size(); ++at)
        difference = difference | static_cast<unsigned char>(a[at] ^ b[at]);
    return difference == 0;
}

} // namespace vantle
