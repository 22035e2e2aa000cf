#pragma once

#include "Platform/Socket.h"
#include "VantleNodeKit/Transport/AdmissionReport.h"
#include "VantleNodeKit/Transport/ConnectionStage.h"
#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/RequestAdmission.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vantle {

// A connection the server accepted, from then to its end: its socket, what its peer sent, what the server
// made of its head, and where it is in its life (see ConnectionStage).
struct AcceptedConnection {
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<Socket> socket;
    Clock::time_point accepted;
    // Every byte read so far, the head first; kept by the watch that reads the head until it ended.
    std::string bytes = {};
    // What its head says, once it ended: whole, or bytes that can never make one.
    HTTPRequestParser::HeadResult head = {};
    // What the server made of a whole head once it judged it: the request and what it earns.
    std::optional<HTTPServerRequest> request = std::nullopt;
    std::optional<RequestAdmission> admission = std::nullopt;
    ConnectionStage stage = {};

    // Every connection ends here, in whatever stage it is. Before its place it is closed, and `report` told
    // `why` when admission closed it. In its place, its answer closed it, or the owner took its socket, and
    // its place is given back.
    void end(AdmissionReport& report, std::optional<AdmissionReport::Reason> why = std::nullopt);
};

} // namespace vantle
