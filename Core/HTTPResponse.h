#pragma once

#include <string>

namespace vantle {

// A reply as a status code and body bytes; the server that writes it out adds the headers.
struct HTTPResponse {
    int status = 200;
    std::string body;

    bool operator==(const HTTPResponse&) const = default;
};

} // namespace vantle
