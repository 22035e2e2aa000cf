#pragma once

#include "Platform/Failure.h"

#include <expected>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantle {

// The one place where JSON text is read and written, so that every document the node
// produces follows the same rules: compact, keys in ascending order, "/" unescaped,
// integral numbers without a fraction, non-finite numbers refused, invalid UTF-8
// repaired with U+FFFD. Reading refuses nesting deeper than maximumDepth.
namespace JSONText {

constexpr int maximumDepth = 512;

// Raised by write when a document holds a number JSON cannot express (NaN, infinity).
struct UnrepresentableNumber : std::invalid_argument {
    UnrepresentableNumber() : std::invalid_argument("JSON cannot hold a non-finite number") {}
};

// One JSON value spanning the whole text (surrounding white space allowed); the error
// describes what is wrong and where.
std::expected<nlohmann::json, Failure> parse(std::string_view text);

std::string write(nlohmann::json document);

} // namespace JSONText
} // namespace vantle
