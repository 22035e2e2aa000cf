/*
 * Decides whether an interrupt may go out now; the caller must store the returned gate, since this
 * one is never changed.
 */
#include "Core/InterruptGate.h"

namespace vantle {

std::optional<InterruptGate> InterruptGate::interrupting(const SessionDisplay& display, Instant now) const {
    bool busy = display.is<SessionDisplay::Working>() || display.is<SessionDisplay::AwaitingPermission>();
    if (!busy)
        return std::nullopt;
    if (last && now - *last < minimumInterval)
        return std::nullopt;
    return InterruptGate{now};
}

} // namespace vantle
