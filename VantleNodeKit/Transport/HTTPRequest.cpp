#include "VantleNodeKit/Transport/HTTPRequest.h"

namespace vantle {

namespace {

std::string lowerASCII(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

} // namespace

void HTTPRequest::setHeader(std::string_view name, std::string value) {
    headers.insert_or_assign(lowerASCII(name), std::move(value));
}

const std::string* HTTPRequest::header(std::string_view name) const {
    auto found = headers.find(lowerASCII(name));
    return found == headers.end() ? nullptr : &found->second;
}

} // namespace vantle
