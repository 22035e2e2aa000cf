/*
 * Turns port requests into calls on PortService: action and method pick list, open or close, a
 * body is decoded before the service is touched, and the result goes back as JSON, or as text with
 * the status of the step that failed.
 */
#include "VantleNodeKit/Node/Server/PortAdmin.h"

#include "VantleNodeKit/Net/Ports/PortCommandLine.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/Server/AdminAPI.h"

namespace vantle {

namespace {

using Response = HTTPServerResponse;

Response open(PortService& ports, const HTTPServerRequest& request) {
    const auto body = WireCoding::read<PortCommandLine::OpenBody>(request.body);
    if (!body)
        return Response::text(PortAdmin::machineAndPortNeeded, 400);
    const auto opened = ports.open(body->machine, body->port, body->label);
    // The body was well formed but the service turned it down, hence 409 and not 400; its message
    // is passed on unchanged.
    if (!opened)
        return Response::text(opened.error().message, 409);
    return Response::json(WireCoding::encode(*opened));
}

// The key is resolved against the list as it stands; a close that comes first in between wins.
Response close(PortService& ports, const HTTPServerRequest& request) {
    const auto body = WireCoding::read<PortCommandLine::CloseBody>(request.body);
    if (!body)
        return Response::text(PortAdmin::idNeeded, 400);
    const auto found = PortCommandLine::find(body->id, ports.list());
    if (!found)
        return Response::text(found.error().message, 404);
    // False when the tunnel went away after the lookup; like a key that matched nothing, this is a
    // 404.
    if (!ports.close(found->id))
        return Response::text(PortService::noSuchTunnel, 404);
    return Response::json(WireCoding::encode(*found));
}

} // namespace

HTTPServerResponse PortAdmin::answer(PortService& ports, const HTTPServerRequest& request,
                                     std::optional<std::string_view> action) {
    if (!action && request.method == "GET")
        return Response::json(WireCoding::encode(ports.list()));
    if (action == "open" && request.method == "POST")
        return open(ports, request);
    if (action == "close" && request.method == "POST")
        return close(ports, request);
    // A known action with another method ends here too, such as GET with "open".
    return Response::text(AdminAPI::unknownAPI, 404);
}

} // namespace vantle
