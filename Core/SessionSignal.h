#pragma once

#include "Core/HookEvent.h"
#include "Platform/VariantCases.h"

#include <cstdint>
#include <variant>

namespace vantle {

// One step of a session's state: a hook event, or something the node itself saw.
struct SessionSignal {
    struct Hook {
        HookEvent event;
        bool operator==(const Hook&) const = default;
    };
    struct ProcessExited {
        std::int32_t code = 0;
        bool operator==(const ProcessExited&) const = default;
    };
    // A held permission request got its answer.
    struct PermissionResolved {
        bool operator==(const PermissionResolved&) const = default;
    };
    struct Interrupted {
        bool operator==(const Interrupted&) const = default;
    };
    struct ProcessStarted {
        bool operator==(const ProcessStarted&) const = default;
    };
    // A device looked at the session.
    struct UserViewed {
        bool operator==(const UserViewed&) const = default;
    };

    std::variant<Hook, ProcessExited, PermissionResolved, Interrupted, ProcessStarted, UserViewed> value;

    VANTLE_VARIANT_CASES

    bool operator==(const SessionSignal&) const = default;
};

} // namespace vantle
