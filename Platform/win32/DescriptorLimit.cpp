#include "Platform/DescriptorLimit.h"

namespace vantle {

// Windows sets no limit on the handles or sockets of a process that a program could raise: a
// process may hold about 16 million handles, and sockets are bounded by memory alone. The number
// returned is that ceiling.
std::size_t DescriptorLimit::raiseToHard() {
    return std::size_t{1} << 24;
}

} // namespace vantle
