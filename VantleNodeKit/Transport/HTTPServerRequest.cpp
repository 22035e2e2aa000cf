#include "VantleNodeKit/Transport/HTTPServerRequest.h"

#include "Platform/Hex.h"
#include "Platform/Unicode.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vantle {
namespace {

// Characters that a URL may not hold as they are: controls, space, non-ASCII bytes and
// the delimiters URL syntax excludes.
bool isForbiddenInURL(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
        return true;
    }
    return std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
}

// Decodes %XX escapes; nothing when an escape is broken or the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        int high = i + 2 < text.size() ? Hex::value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? Hex::value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!Unicode::isWellFormed(result)) {
        return std::nullopt;
    }
    return result;
}

std::string formDecoded(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced) {
        if (c == '+') {
            c = ' ';
        }
    }
    std::optional<std::string> decoded = percentDecoded(spaced);
    return decoded ? *decoded : spaced;
}

// The length of a scheme ("http:") at the front of a reference, 0 when there is none.
std::size_t schemeLength(std::string_view reference) {
    if (reference.empty() || !std::isalpha(static_cast<unsigned char>(reference.front()))) {
        return 0;
    }
    for (std::size_t i = 1; i < reference.size(); ++i) {
        char c = reference[i];
        if (c == ':') {
            return i + 1;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

// The path part of a reference without query and fragment. Only an absolute-form target
// ("http://host/p") carries an authority; an origin-form one that starts with "//" is a path whose
// first segment is empty, as a client that joins paths carelessly sends.
std::string_view pathPart(std::string_view reference) {
    const std::size_t scheme = schemeLength(reference);
    if (scheme == 0)
        return reference;
    reference.remove_prefix(scheme);
    if (reference.starts_with("//")) {
        std::size_t pathStart = reference.find('/', 2);
        return pathStart == std::string_view::npos ? std::string_view() : reference.substr(pathStart);
    }
    return reference;
}

} // namespace

HTTPServerRequest HTTPServerRequest::from(HTTPRequest request) {
    HTTPServerRequest result;
    result.method = std::move(request.method);
    result.headers = std::move(request.headers);
    result.body = std::move(request.body);
    std::string_view target = request.path;
    if (std::any_of(target.begin(), target.end(), isForbiddenInURL)) {
        result.path = target;
        return result;
    }
    std::string_view reference = target.substr(0, target.find('#'));
    std::size_t queryStart = reference.find('?');
    if (queryStart != std::string_view::npos) {
        result.query = formQuery(reference.substr(queryStart + 1));
        reference = reference.substr(0, queryStart);
    }
    std::string_view path = pathPart(reference);
    std::optional<std::string> decoded = percentDecoded(path);
    result.path = decoded ? std::move(*decoded) : std::string(path);
    return result;
}

HTTPServerRequest::Fields HTTPServerRequest::formQuery(std::string_view query) {
    Fields fields;
    while (!query.empty()) {
        std::size_t end = query.find('&');
        std::string_view piece = query.substr(0, end);
        query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
        if (piece.empty()) {
            continue;
        }
        std::size_t equals = piece.find('=');
        std::string_view key = piece.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        fields.insert_or_assign(formDecoded(key), formDecoded(value));
    }
    return fields;
}

} // namespace vantle
