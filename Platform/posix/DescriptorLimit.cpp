/*
 * Raises the process's soft limit on open descriptors to its hard limit, which needs no privilege,
 * and returns the limit then in force, or 0 when it cannot be read.
 */
#include "Platform/DescriptorLimit.h"

#include <sys/resource.h>

namespace vantle {

std::size_t DescriptorLimit::raiseToHard() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            return static_cast<std::size_t>(raised.rlim_cur);
        }
    }
    // Also reached when raising failed: the old soft limit still holds.
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace vantle
