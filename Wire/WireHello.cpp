/*
 * Searches the optional feature list; an absent list supports nothing.
 */
#include "Wire/WireHello.h"

#include <algorithm>

namespace vantle {

bool WireHello::supports(std::string_view feature) const {
    return features && std::ranges::find(*features, feature) != features->end();
}

} // namespace vantle
