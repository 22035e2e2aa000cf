/*
 * Asks the mesh helper's local window for its status over HTTP and decodes the JSON body.
 * Transport errors, other statuses and undecodable bodies all come back as a Failure with a text.
 */
#include "VantleNodeKit/Net/WindowStatus.h"

#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

namespace vantle {

std::expected<WindowStatus, Failure> WindowStatus::fetch(const NetHub::Window& window,
                                                         const std::string& secret) {
    HTTPClient::Response response;
    try {
        // The client reports transport errors by throwing; the catch turns them into the returned
        // failure, so callers have a single way to check.
        response = HTTPClient::send(window.address(), window.port, "GET", "/status",
                                    {{MeshMark::header, secret}}, "", timeoutSeconds);
    } catch (const std::exception& error) {
        return std::unexpected(Failure{error.what()});
    }
    if (response.status != 200)
        return std::unexpected(
            Failure{"로컬 창구가 상태를 알려 주지 않았어요 (HTTP " + std::to_string(response.status) + ")"});
    auto status = WireCoding::read<WindowStatus>(response.body);
    if (!status)
        return std::unexpected(Failure{status.error().what()});
    return std::move(*status);
}

} // namespace vantle
