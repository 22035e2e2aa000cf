#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vantle {

// One received HTTP request as a plain value, filled by the server and read by handlers
// that do no input or output of their own. Header names are held in lower case, so a
// lookup matches whatever spelling the client sent.
struct HTTPRequest {
    std::string method;
    // The path of the request target, without its query.
    std::string path;
    std::map<std::string, std::string, std::less<>> headers;
    // Raw bytes.
    std::string body;

    // Stores the header under its lower-case name; a repeated name keeps the last value.
    void setHeader(std::string_view name, std::string value);
    // The value of the header with this name in any letter case, or nullptr.
    const std::string* header(std::string_view name) const;

    bool operator==(const HTTPRequest&) const = default;
};

} // namespace vantle
