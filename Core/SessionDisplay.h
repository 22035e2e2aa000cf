/*
 * Carries exactly one display case at a time, two of them with a number. SessionState::display()
 * derives it from the phase and the pending requests.
 */
#pragma once

#include "Platform/VariantCases.h"

#include <cstdint>
#include <variant>

namespace vantle {

// What devices see of a session's coarse state.
struct SessionDisplay {
    struct AwaitingPermission {
        std::int64_t count = 0;
        bool operator==(const AwaitingPermission&) const = default;
    };
    struct Exited {
        std::int32_t code = 0;
        bool operator==(const Exited&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Working {
        bool operator==(const Working&) const = default;
    };
    struct Finished {
        bool operator==(const Finished&) const = default;
    };

    // The first case is what default construction gives: AwaitingPermission with count 0, which
    // SessionState::display() never returns, as it needs a count above 0.
    std::variant<AwaitingPermission, Exited, Idle, Working, Finished> value;

    VANTLE_VARIANT_CASES

    bool operator==(const SessionDisplay&) const = default;
};

} // namespace vantle
