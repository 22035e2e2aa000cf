#pragma once

#include "Platform/Socket.h"
#include "VantleNodeKit/Transport/BodyBudget.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"

#include <chrono>
#include <string>

namespace vantle {

// Reads the body of a request whose head has arrived, sized by Content-Length or sent in
// chunks, before a deadline for the whole request. The body takes its bytes from the shared
// budget before they are read, and its buffer grows with what arrives, never by what the
// head announces.
struct HTTPRequestReader {
    enum class Outcome {
        complete,
        // The body cannot be framed: it is answered 400.
        invalid,
        // The body is longer than the route takes: 413.
        tooLarge,
        // The bodies being read already hold the whole budget: 503.
        overBudget,
        // The peer hung up, failed or missed the deadline before the body was whole.
        ended,
    };

    struct Result {
        Outcome outcome = Outcome::ended;
        std::string body;
        // The body's share of the budget; the caller keeps it while the body lives.
        BodyBudget::Lease lease;
    };

    // `received`: the bytes read so far, the head first.
    static Result readBody(Socket& socket, const HTTPRequestParser::Head& head, std::string received,
                           std::size_t maxBody, BodyBudget& budget,
                           std::chrono::steady_clock::time_point deadline);
};

} // namespace vantle
