/*
 * Splits a unified diff line into its kind and text.
 */
#include "Core/DiffLine.h"

namespace vantle {

std::optional<DiffLine> DiffLine::fromUnifiedLine(std::string_view line) {
    if (line.empty())
        return std::nullopt;
    Kind kind;
    switch (line.front()) {
    case ' ':
        kind = Kind::context;
        break;
    case '+':
        kind = Kind::added;
        break;
    case '-':
        kind = Kind::removed;
        break;
    default:
        return std::nullopt;
    }
    // A lone "+" gives an added line with empty text, as substr(1) is valid at the end.
    return DiffLine{kind, std::string(line.substr(1))};
}

} // namespace vantle
