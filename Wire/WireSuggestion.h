#pragma once

#include "Wire/WireCoding.h"

namespace vantle {

// One slash-command suggestion, as the "commands" message carries it.
struct WireSuggestion {
    std::string name{};
    std::string detail{};
    bool isBuiltin = false;

    bool operator==(const WireSuggestion&) const = default;
    VANTLE_WIRE_FIELDS(WireSuggestion, name, detail, isBuiltin)
};

} // namespace vantle
