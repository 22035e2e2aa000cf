#include "VantleNodeKit/Net/PeerInfo.h"

#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Node/NodeIdentity.h"
#include "VantleNodeKit/Transport/HTTPClient.h"
#include "Wire/WireCoding.h"

namespace vantle {

namespace {

struct Info {
    std::string name{};
    VANTLE_WIRE_FIELDS(Info, name)
};

} // namespace

std::string PeerInfo::encodedSegment(std::string_view id) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

std::optional<std::string> PeerInfo::name(std::string_view id, const NetHub::Window& window,
                                          const std::string& secret) {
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
