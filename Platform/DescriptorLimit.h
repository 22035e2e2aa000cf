#pragma once

#include <cstddef>

namespace vantle {

// How many descriptors the process may hold open at once.
struct DescriptorLimit {
    // Raises the soft limit to the hard one and returns the limit now in force. Many systems
    // start a process at 1,024, which a crowd of peers that connect and send nothing reaches
    // long before the node's own limits on them do.
    static std::size_t raiseToHard();
};

} // namespace vantle
