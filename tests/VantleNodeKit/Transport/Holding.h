#pragma once

#include "VantleNodeKit/Transport/HTTPServer.h"
#include "VantleNodeKit/Transport/TestOwner.h"

#include <future>
#include <memory>
#include <optional>
#include <string>

namespace vantle {

// Long enough only to end a test that hangs; nothing waits this long when the server works.
inline constexpr double hangBound = 20;

// Answers a request with "path:body".
inline void answerPath(const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
    connection->respond(HTTPServer::Response::text(request.path + ":" + request.body));
}

inline bool answeredWith(const std::string& reply, const std::string& body) {
    return reply.ends_with("\r\n\r\n" + body);
}

// Proves a request that carries an Authorization header, with its value; the rest are strangers'.
inline RequestAdmission provingOwner(const HTTPServer::Request& head, const std::optional<std::string>&) {
    const auto authorization = head.headers.find("authorization");
    if (authorization == head.headers.end())
        return RequestAdmission::body(HTTPRequestParser::maxBodyBytes);
    return RequestAdmission::proven(HTTPRequestParser::maxBodyBytes, authorization->second);
}

// Answers like answerPath, but holds requests whose path begins with "/hold" on their threads until
// released, as a device's connection stays with its endpoint. Declared before the server, so that it
// outlives it.
struct Holding {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    TestOwner::Serve handler() {
        return [this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            if (request.path.starts_with("/hold"))
                released.wait();
            answerPath(connection, request);
        };
    }
};

} // namespace vantle
