#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// How hard claude reasons. Raw values are claude's own names; auto_ leaves it to the model.
class EffortLevel {
public:
    enum Value : std::uint8_t { auto_, low, medium, high, xhigh, max };

    constexpr EffortLevel(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static std::optional<EffortLevel> fromRawValue(std::string_view raw);
    static const std::array<EffortLevel, 6>& allCases();

    std::string_view rawValue() const;
    std::string_view title() const;
    // The slash command that switches a running session: "/effort high".
    std::string command() const;

private:
    Value value;
};

} // namespace vantle
