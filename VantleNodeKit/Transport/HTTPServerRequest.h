#pragma once

#include "VantleNodeKit/Transport/HTTPHeadText.h"
#include "VantleNodeKit/Transport/HTTPRequest.h"

#include <string>
#include <string_view>

namespace vantle {

// A request as handlers see it: the target split into a decoded path and its query.
struct HTTPServerRequest {
    using Fields = HTTPHeadText::Headers;

    std::string method;
    // The percent-decoded path without the query; the raw target when it is no URL.
    std::string path;
    Fields query;
    // Lower-case names.
    Fields headers;
    std::string body;

    static HTTPServerRequest from(HTTPRequest request);
    // A form-encoded query ("a=1&b=x+y"): "+" is a space, escapes are decoded, and a piece
    // whose escapes are broken keeps them as sent. A later key replaces an earlier one.
    static Fields formQuery(std::string_view query);

    bool operator==(const HTTPServerRequest&) const = default;
};

} // namespace vantle
