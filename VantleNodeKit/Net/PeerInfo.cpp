/*
 * Asks another node for its name with one GET through the window, and passes the answer through
 * NodeIdentity::validName, so the caller gets a trimmed name or none.
 */
#include "VantleNodeKit/Net/PeerInfo.h"

#include "Platform/Hex.h"
#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/NodeIdentity.h"
#include "VantleNodeKit/Transport/HTTPClient.h"
#include "Wire/WireCoding.h"

namespace vantle {

namespace {

struct Info {
    std::string name{};
    VANTLE_WIRE_FIELDS(Info, name)
};

} // namespace

// Encoding keeps the id from changing the path around it: the slash in "a/b" is escaped and does
// not start a new segment.
std::string PeerInfo::encodedSegment(std::string_view id) {
    return Hex::percentEncoded(id, Hex::isASCIIAlphanumeric);
}

std::optional<std::string> PeerInfo::name(std::string_view id, const NetHub::Window& window,
                                          const std::string& secret) {
    // An exception from the request or the reading ends like a bad reply, in no name.
    try {
        const HTTPClient::Response response = HTTPClient::send(
            window.address(), window.port, "GET", "/peer/" + encodedSegment(id) + "/api/info",
            {{MeshMark::header, secret}}, "", timeoutSeconds);
        if (response.status != 200)
            return std::nullopt;
        auto info = WireCoding::read<Info>(response.body);
        return info ? NodeIdentity::validName(info->name) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace vantle
