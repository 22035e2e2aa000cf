#include "Platform/JSONText.h"

#include <cmath>
#include <cstdint>

namespace vantle::JSONText {
namespace {

// nlohmann's parser is iterative but its values are not limited in depth; scanning the
// brackets first keeps a hostile document from building a tree the rest of the code
// would recurse through.
bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maximumDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// A double that holds an integer in the 64-bit range is written as that integer: 1500.0
// becomes 1500, as every reader of our documents expects.
void normaliseNumbers(nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float: {
        double number = value.get<double>();
        if (!std::isfinite(number)) {
            throw UnrepresentableNumber();
        }
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (number == std::trunc(number) && number >= -limit && number < limit) {
            value = static_cast<std::int64_t>(number);
        }
        break;
    }
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        for (auto& element : value) {
            normaliseNumbers(element);
        }
        break;
    default:
        break;
    }
}

} // namespace

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
    if (nestsTooDeep(text)) {
        return std::unexpected("JSON nests deeper than " + std::to_string(maximumDepth) + " levels");
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::string write(nlohmann::json document) {
    normaliseNumbers(document);
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vantle::JSONText
