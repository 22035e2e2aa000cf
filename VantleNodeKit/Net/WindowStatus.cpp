#include "VantleNodeKit/Net/WindowStatus.h"

#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

namespace vantle {

WindowStatus WindowStatus::fetch(const NetHub::Window& window, const std::string& secret) {
    const HTTPClient::Response response = HTTPClient::send(window.address(), window.port, "GET", "/status",
                                                           {{MeshMark::header, secret}}, "", timeoutSeconds);
    if (response.status != 200)
        throw HTTPClient::Failure::malformed();
    auto status = WireCoding::read<WindowStatus>(response.body);
    if (!status)
        throw status.error();
    return std::move(*status);
}

} // namespace vantle
