#include "Platform/JSONText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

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

// The code unit of a "\uXXXX" escape at `at`, or none when there is none there.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return std::nullopt;
    }
    unsigned unit = 0;
    const char* digits = text.data() + at + 2;
    auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    if (error != std::errc() || end != digits + 4) {
        return std::nullopt;
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// JavaScript cuts strings by UTF-16 units, so claude can write half of a surrogate pair as a
// lone escape such as "\ud83d". nlohmann refuses those, which would lose the whole document
// for one character; each becomes "\ufffd" instead (the same length, so nothing else moves).
// None when the text has no lone surrogate and can be parsed as it is.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    std::optional<std::string> repaired;
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        std::optional<unsigned> unit = escapedUnit(text, at);
        if (!unit) {
            at += 2; // any other escape, "\\" included
            continue;
        }
        if (isHighSurrogate(*unit)) {
            std::optional<unsigned> next = escapedUnit(text, at + 6);
            if (next && isLowSurrogate(*next)) {
                at += 12;
                continue;
            }
        } else if (!isLowSurrogate(*unit)) {
            at += 6;
            continue;
        }
        if (!repaired) {
            repaired.emplace(text);
        }
        repaired->replace(at, 6, "\\ufffd");
        at += 6;
    }
    return repaired;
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

std::expected<nlohmann::json, Failure> parse(std::string_view text) {
    if (nestsTooDeep(text)) {
        return std::unexpected(Failure{"JSON nests deeper than " + std::to_string(maximumDepth) + " levels"});
    }
    try {
        if (std::optional<std::string> repaired = withLoneSurrogatesReplaced(text)) {
            return nlohmann::json::parse(*repaired);
        }
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(Failure{error.what()});
    }
}

std::string write(nlohmann::json document) {
    normaliseNumbers(document);
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vantle::JSONText
