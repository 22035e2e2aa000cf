#include "VantleNodeKit/Transport/MemoryBurst.h"

#include <utility>

namespace vantle {

void MemoryBurst::hold(std::size_t bytes) {
    held_ += bytes;
    if (held_ > threshold_)
        bursting_ = true;
}

bool MemoryBurst::release(std::size_t bytes) {
    held_ -= bytes;
    return held_ == 0 && std::exchange(bursting_, false);
}

} // namespace vantle
