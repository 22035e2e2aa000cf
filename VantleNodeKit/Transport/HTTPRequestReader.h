#pragma once

#include "Core/HTTPRequest.h"
#include "VantleNodeKit/Transport/Socket.h"

#include <chrono>

namespace vantle {

// Reads the one request of a fresh connection, with its body sized by Content-Length or
// sent in chunks, before a deadline for the whole request.
struct HTTPRequestReader {
    enum class Outcome {
        complete,
        // The request cannot be framed: it is answered 400.
        invalid,
        // The peer hung up, failed or missed the deadline before the request was whole.
        ended,
    };

    struct Result {
        Outcome outcome = Outcome::ended;
        HTTPRequest request;
    };

    static Result read(Socket& socket, std::chrono::steady_clock::time_point deadline);
};

} // namespace vantle
