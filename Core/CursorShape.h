#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantle {

// The shape a terminal view draws its cursor in.
class CursorShape {
public:
    enum Value : std::uint8_t { block, bar, underline };

    constexpr CursorShape(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static std::optional<CursorShape> fromRawValue(std::string_view raw);
    static const std::array<CursorShape, 3>& allCases();

    std::string_view rawValue() const;

private:
    Value value;
};

} // namespace vantle
