#pragma once

#include <string>
#include <variant>

namespace vantle {

// A device's answer to a held permission request.
struct PermissionDecision {
    struct Allow {
        bool operator==(const Allow&) const = default;
    };
    struct Deny {
        std::string message;
        bool operator==(const Deny&) const = default;
    };

    std::variant<Allow, Deny> value;

    bool operator==(const PermissionDecision&) const = default;
};

} // namespace vantle
