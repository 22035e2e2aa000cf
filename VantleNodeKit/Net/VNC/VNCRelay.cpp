/*
 * Serves a screen session over a WebSocket, from the VNC server on this PC or from another
 * machine's node. serve checks the caller, the port and the target in that order, then hands over
 * to serveHere or relay. Both open the far connection before they accept the viewer's WebSocket,
 * because a failure can be answered with a plain HTTP status only until then. After that, two
 * copies run at once, one for each direction, and the end of either closes both connections so
 * that the other ends too.
 */
#include "VantleNodeKit/Net/VNC/VNCRelay.h"

#include "Platform/FileContents.h"
#include "Platform/NodeLog.h"
#include "Platform/SocketError.h"
#include "VantleNodeKit/Net/VNC/RFBHandshake.h"
#include "VantleNodeKit/Net/VNC/VNCSecret.h"
#include "VantleNodeKit/Net/WebSocketPump.h"

#include <charconv>
#include <thread>

namespace vantle {

namespace {

using Response = HTTPServerResponse;

constexpr std::size_t readChunk = 65536;

std::optional<std::string_view> valueOf(const HTTPServerRequest::Fields& fields, std::string_view name) {
    const auto found = fields.find(name);
    if (found == fields.end())
        return std::nullopt;
    return found->second;
}

Response serverOff(int port) {
    return Response::text("이 PC의 화면 공유(VNC, 포트 " + std::to_string(port) + ")가 꺼져 있어요", 503);
}

// A connection to the VNC server on this PC; nothing when none listens there.
std::shared_ptr<Socket> connectLocal(int port) {
    try {
        // The cast loses nothing: requestedPort has already kept the port within 1 to 65535.
        return Socket::connect("127.0.0.1", static_cast<std::uint16_t>(port));
    } catch (const SocketError&) {
        return nullptr;
    }
}

// Server to viewer: each read goes out as one binary message, until the server's stream ends.
void copyScreen(Socket& server, WebSocket& screen) {
    try {
        while (auto bytes = server.read(readChunk))
            screen.sendBinary(*bytes);
    } catch (const SocketError&) {
        // A broken connection ends the session like its end does.
    }
}

// Viewer to server: binary messages are RFB, text means nothing to a VNC server.
void copyViewer(WebSocket& screen, Socket& server) {
    while (auto message = screen.receive()) {
        if (message->isText())
            continue;
        try {
            server.write(message->data);
        } catch (const SocketError&) {
            // serveHere closes both sides once this returns, so a failed write needs no closing
            // here.
            return;
        }
    }
}

// The answer for another machine that refused the screen, its own text made to name it.
Response refusedBy(std::string_view name, int status, const std::string& text) {
    // screenOff speaks of "this PC", which a viewer would take for the node it is connected to, so
    // that text is swapped for one with the machine's name.
    if (text == VNCRelay::screenOff)
        return Response::text(std::string(name) + "에서 원격 화면을 꺼 두었어요", status);
    // 503 is the status serverOff answers with on the other node.
    if (status == 503)
        return Response::text(std::string(name) + "의 화면 공유(VNC)가 꺼져 있어요", 503);
    return Response::text(Gateway::reason(status, text, name), status);
}

} // namespace

VNCRelay::VNCRelay(const Pairing& pairing, const NetHub& hub, const MeshMark& mark,
                   std::filesystem::path secretFile, std::function<bool()> screenAllowed)
    : pairing(pairing), mark(mark), gateway(pairing, hub, mark), secretFile(std::move(secretFile)),
      screenAllowed(std::move(screenAllowed)) {}

void VNCRelay::serve(const std::shared_ptr<HTTPConnection>& connection,
                     const HTTPServerRequest& request) const {
    // A request the mesh helper forwarded was checked by the node it came from.
    const std::optional<MeshPeer> peer = mark.peer(request.headers);
    // Without a mesh mark the request must carry a token that the pairing accepts. This comes
    // before the query is looked at, so an unpaired caller gets 401 whatever it asked for.
    if (!peer) {
        const auto token = Gateway::presentedToken(request);
        if (!token || !pairing.authenticate(*token))
            return connection->respond(Response::text(notPaired, 401));
    }
    const auto port = requestedPort(request.query);
    if (!port)
        return connection->respond(Response::text(badPort, 400));
    // An empty "machine" counts as absent and means this PC.
    if (const auto machine = valueOf(request.query, "machine"); machine && !machine->empty()) {
        // A forwarded request may only ask for this node's own screen; passing it on again would
        // make a second hop.
        if (peer)
            return connection->respond(Response::text(Gateway::noSecondHop, 400));
        return relay(connection, request, std::string(*machine), *port);
    }
    // Reached only for a screen of this PC: turning the switch off here does not stop a relay to
    // another machine, whose own node asks its own switch.
    if (!screenAllowed())
        return connection->respond(Response::text(screenOff, 403));
    serveHere(connection, request, *port, peer);
}

void VNCRelay::serveHere(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
                         int port, const std::optional<MeshPeer>& peer) const {
    std::shared_ptr<Socket> server = connectLocal(port);
    if (!server)
        return connection->respond(serverOff(port));

    bool nodeAuthenticated = false;
    // With no stored password for this port the node stays out of the handshake, and the viewer
    // authenticates with the server through the copied bytes.
    if (const auto password = passwordFor(port)) {
        try {
            RFBHandshake::authenticate(*server, *password, authenticationTimeoutSeconds);
            nodeAuthenticated = true;
        } catch (const RFBHandshake::Failure& failure) {
            // The handshake has already used up part of this connection's stream, so it cannot be
            // handed to the viewer. The fallback below starts on a new one.
            server->close();
            if (failure.kind() == RFBHandshake::Failure::Kind::refused) {
                NodeLog::info("원격 화면 인증에 실패했어요 (포트 " + std::to_string(port) + ")");
                return connection->respond(Response::text(failure.text(), 502));
            }
            // No security type the node can play: the viewer talks to the server itself.
            server = connectLocal(port);
            if (!server)
                return connection->respond(serverOff(port));
        }
    }

    const std::shared_ptr<WebSocket> screen = WebSocket::accept(connection, request, screenSendLimits);
    if (!screen) {
        server->close();
        return;
    }
    NodeLog::info("원격 화면을 열었어요 (포트 " + std::to_string(port) +
                  (nodeAuthenticated ? ", 노드가 인증" : "") + (peer ? ", " + peer->name + "에서" : "") +
                  ")");

    if (nodeAuthenticated) {
        // The viewer still expects an RFB handshake, which the node now plays in the server's
        // place. What the viewer sent past its end belongs to the server and must be written
        // before copyViewer starts, or the server would get the stream out of order. No value
        // means the session cannot go on.
        const auto beyondHandshake = RFBHandshake::greet(*screen);
        bool passedOn = beyondHandshake.has_value();
        try {
            if (passedOn && !beyondHandshake->empty())
                server->write(*beyondHandshake);
        } catch (const SocketError&) {
            passedOn = false;
        }
        if (!passedOn) {
            screen->close();
            server->close();
            return;
        }
    }

    // The thread shares ownership of both connections. Closing them when the server's stream ends
    // also wakes copyViewer, which may be waiting in receive on the calling thread.
    std::thread back([screen, server] {
        copyScreen(*server, *screen);
        screen->close();
        server->close();
    });
    copyViewer(*screen, *server);
    // Closing the server's connection ends the other copy's read, so the thread is joined at once.
    screen->close();
    server->close();
    back.join();
}

void VNCRelay::relay(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
                     const std::string& machine, int port) const {
    const std::string name = gateway.machineName(machine);
    const auto window = gateway.window();
    if (!window)
        return connection->respond(Response::text(Gateway::notJoined, 502));

    std::shared_ptr<WebSocket> remote;
    try {
        // The other node receives the port as a number already checked here, so an absent port
        // travels as 5900.
        remote = WebSocket::connect(window->address(), window->port,
                                    Gateway::peerPath(machine, "/vnc?port=" + std::to_string(port)),
                                    gateway.meshHeaders(), Gateway::windowTimeoutSeconds, screenSendLimits);
    } catch (const WebSocket::ConnectFailure& failure) {
        // Only a refusal carries the other node's status and text, which refusedBy rewords. Other
        // failures mean it was not reached and become a 502.
        if (failure.kind() == WebSocket::ConnectFailure::Kind::refused)
            return connection->respond(refusedBy(name, failure.status(), failure.text()));
        return connection->respond(Response::text(Gateway::unreachable(name, failure.text()), 502));
    } catch (const std::exception& failure) {
        return connection->respond(Response::text(Gateway::unreachable(name, failure.what()), 502));
    }

    const std::shared_ptr<WebSocket> viewer = WebSocket::accept(connection, request, screenSendLimits);
    // The remote session is already open by now and has to be closed when the viewer's side does
    // not come up.
    if (!viewer) {
        remote->close();
        return;
    }
    // Blocks this thread until both directions are over, and closes both connections itself.
    WebSocketPump::join(viewer, remote);
}

std::optional<int> VNCRelay::requestedPort(const HTTPServerRequest::Fields& query) {
    const auto text = valueOf(query, "port");
    if (!text)
        return defaultPort;
    int port = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
    // from_chars skips no white space, takes no plus sign and stops at the first character that is
    // no digit. So " 5900" gives an error, "5900x" leaves `end` short of the text's end, and
    // 99999999999 is reported as out of range. "0" and "-1" do parse and fall to the range check.
    if (text->empty() || error != std::errc() || end != text->data() + text->size() || port < 1 ||
        port > 65535)
        return std::nullopt;
    return port;
}

std::optional<std::string> VNCRelay::passwordFor(int port) const {
    const auto text = FileContents::read(secretFile);
    if (!text)
        return std::nullopt;
    const auto secret = VNCSecret::decode(*text);
    // A secret stored for port 5901 is not used when 5900 is asked for; one stored without a port
    // is used for both.
    if (!secret || secret->password.empty() || (secret->port && *secret->port != port))
        return std::nullopt;
    return secret->password;
}

} // namespace vantle
