#pragma once

#include "Core/SessionDisplay.h"
#include "Core/SessionSignal.h"
#include "Platform/VariantCases.h"

#include <cstdint>
#include <variant>

namespace vantle {

// A session's coarse state as a pure state machine over SessionSignal.
struct SessionState {
    struct Phase {
        // The claude process ended with this code.
        struct Exited {
            std::int32_t code = 0;
            bool operator==(const Exited&) const = default;
        };
        // The process runs and waits for a prompt.
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        // claude is processing a prompt, a tool or a sub-agent.
        struct Working {
            bool operator==(const Working&) const = default;
        };
        // The last turn ended and the user has not looked at it yet.
        struct Finished {
            bool operator==(const Finished&) const = default;
        };

        using Value = std::variant<Exited, Idle, Working, Finished>;
        Value value = Idle{};

        VANTLE_VARIANT_CASES
        bool operator==(const Phase&) const = default;
    };

    Phase phase;
    // Permission requests that claude waits on; never below 0.
    std::int64_t pendingPermissions = 0;

    static SessionState initial() { return {}; }
    static SessionState reduce(SessionState state, const SessionSignal& signal);
    SessionDisplay display() const;

    bool operator==(const SessionState&) const = default;
};

} // namespace vantle
