#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One multiple-choice question that an agent asks the user, with its options in order.
struct WireQuestion {
    struct Option {
        std::string label{};
        std::optional<std::string> description{};

        bool operator==(const Option&) const = default;
        VANTLE_WIRE_FIELDS(Option, label, description)
    };

    std::string question{};
    std::optional<std::string> header{};
    std::vector<Option> options{};
    bool multiSelect = false;

    bool operator==(const WireQuestion&) const = default;
    VANTLE_WIRE_FIELDS(WireQuestion, question, header, options, multiSelect)
};

} // namespace vantle
