/*
 * Converts cursor shapes to and from their text names.
 */
#include "Core/CursorShape.h"

#include "Core/RawValueChoice.h"

namespace vantle {

std::optional<CursorShape> CursorShape::fromRawValue(std::string_view raw) {
    return choiceWithRawValue<CursorShape>(raw);
}

const std::array<CursorShape, 3>& CursorShape::allCases() {
    static constexpr std::array<CursorShape, 3> cases{block, bar, underline};
    return cases;
}

std::string_view CursorShape::rawValue() const {
    // Indexed by the enum value, so the names must keep the enum's order: bar is 1 and gives
    // "bar".
    static constexpr std::array<std::string_view, 3> rawValues{"block", "bar", "underline"};
    return rawValues[value];
}

} // namespace vantle
