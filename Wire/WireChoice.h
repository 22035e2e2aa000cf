#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One option a device may offer for sessions (a model, a permission mode, an effort level).
struct WireChoice {
    std::string value{};
    std::string title{};
    std::optional<std::string> detail{};
    // The slash command that applies the option inside a running session.
    std::optional<std::string> command{};

    bool operator==(const WireChoice&) const = default;
    VANTLE_WIRE_FIELDS(WireChoice, value, title, detail, command)
};

} // namespace vantle
