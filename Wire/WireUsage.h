#pragma once

#include "Wire/WireLimit.h"

namespace vantle {

// The plan usage of the account that claude is logged in with.
struct WireUsage {
    // A limit that applies to a single model.
    struct Model {
        std::string name{};
        WireLimit limit{};

        bool operator==(const Model&) const = default;
        VANTLE_WIRE_FIELDS(Model, name, limit)
    };

    // The five-hour limit.
    std::optional<WireLimit> session{};
    // The seven-day limit.
    std::optional<WireLimit> week{};
    std::vector<Model> models{};
    // When the node last probed the usage.
    std::optional<WireDate> checkedAt{};

    bool operator==(const WireUsage&) const = default;
    VANTLE_WIRE_FIELDS(WireUsage, session, week, models, checkedAt)
};

} // namespace vantle
