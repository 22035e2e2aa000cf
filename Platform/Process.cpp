#include "Platform/Process.h"

namespace vantle {

// The waits every system's body shares: for the child's end through its handle, then its status.

std::optional<int> Process::waitFor(std::chrono::milliseconds limit) {
    handle.endsWithin(limit);
    return exitStatus();
}

int Process::wait() {
    handle.endsWithin(std::nullopt);
    return exitStatus().value_or(1);
}

} // namespace vantle
