#include "VantleNodeKit/Transport/HTTPHeadText.h"

#include "Platform/Unicode.h"

#include <charconv>

namespace vantle {

std::vector<std::string_view> HTTPHeadText::lines(std::string_view head) {
    std::vector<std::string_view> result;
    while (true) {
        std::size_t end = head.find("\r\n");
        result.push_back(head.substr(0, end));
        if (end == std::string_view::npos) {
            return result;
        }
        head.remove_prefix(end + 2);
    }
}

void HTTPHeadText::addHeaderLine(std::string_view line, Headers& headers) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    headers.insert_or_assign(lowercased(Unicode::trimWhitespace(line.substr(0, colon))),
                             std::string(Unicode::trimWhitespace(line.substr(colon + 1))));
}

std::optional<std::int64_t> HTTPHeadText::decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a minus sign itself but no plus, and a digit must follow a sign.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > largest + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string HTTPHeadText::lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

std::string HTTPHeadText::withoutLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    appendWithoutLineBreaks(result, text);
    return result;
}

} // namespace vantle
