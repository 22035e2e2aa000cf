#pragma once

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

    std::variant<AwaitingPermission, Exited, Idle, Working, Finished> value;

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    bool operator==(const SessionDisplay&) const = default;
};

} // namespace vantle
