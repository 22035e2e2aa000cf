#pragma once

#include "Platform/Socket.h"
#include "VantleNodeKit/Net/Gateway.h"
#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/NetHub.h"
#include "VantleNodeKit/Net/Pairing.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// GET /vnc: a browser's viewer speaks RFB in binary WebSocket messages, and the node joins it to a VNC
// server on this PC (127.0.0.1 and the asked port, 5900 by default) or, when the request names another
// machine of the device network, to that machine's own /vnc through the mesh window. When vnc.json
// holds this server's password, the node answers the server's authentication itself and offers the
// viewer none, so the viewer never needs the password. Built per request; runs on the connection's
// thread plus one copying thread.
class VNCRelay {
public:
    static constexpr int defaultPort = 5900;
    // The limit of each wait for the VNC server while the node authenticates.
    static constexpr double authenticationTimeoutSeconds = 10;
    // The first update of a large screen can be one uncompressed frame of tens of megabytes: a viewer
    // may fall that far behind without being let go.
    static constexpr WebSocket::SendLimits screenSendLimits{Socket::sendStallLimit, 64 << 20};

    static constexpr std::string_view notPaired = "짝지은 기기만 화면을 볼 수 있어요";
    static constexpr std::string_view badPort = "포트는 1~65535 사이 숫자예요";
    static constexpr std::string_view screenOff = "이 PC는 원격 화면을 꺼 두었어요";

    // `secretFile`: vnc.json, read anew for every session. `screenAllowed`: the node's screen switch,
    // asked only for a screen of this PC.
    VNCRelay(const Pairing& pairing, const NetHub& hub, const MeshMark& mark,
             std::filesystem::path secretFile, std::function<bool()> screenAllowed);

    // Answers the request with an error, or takes the connection over as a WebSocket until either side
    // ends.
    void serve(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) const;

    // The "port" of the query: 5900 when absent, nothing unless a decimal number from 1 to 65535.
    static std::optional<int> requestedPort(const HTTPServerRequest::Fields& query);

private:
    void serveHere(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
                   int port, const std::optional<MeshPeer>& peer) const;
    void relay(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
               const std::string& machine, int port) const;
    // The stored password when it holds for the port.
    std::optional<std::string> passwordFor(int port) const;

    const Pairing& pairing;
    const MeshMark& mark;
    const Gateway gateway;
    const std::filesystem::path secretFile;
    const std::function<bool()> screenAllowed;
};

} // namespace vantle
