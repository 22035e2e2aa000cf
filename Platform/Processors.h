#pragma once

#include <cstddef>

namespace vantle {

struct Processors {
    // How many processors this process may run on, which a pinned process has fewer of than the
    // machine; at least one.
    static std::size_t available();
};

} // namespace vantle
