/*
 * Relays a paired device's screen socket and file requests to another machine through the hub's
 * current window. Each relay first refuses requests that themselves came from a mesh peer, then
 * checks the device's token against the pairing, and only then contacts the other machine. The
 * outgoing call carries the mesh secret in place of the device's token. Screen traffic is joined
 * socket to socket once both ends are up, while a file answer is rebuilt with a short list of
 * headers. Failures on the way become a text that names the machine.
 */
#include "VantleNodeKit/Net/Gateway.h"

#include "Platform/Hex.h"
#include "Platform/SocketError.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Net/WebSocketPump.h"
#include "Wire/ClientMessage.h"
#include "Wire/ServerMessage.h"

namespace vantle {

namespace {

using Response = HTTPServerResponse;

// The response headers of the other node that reach the device, in the device's spelling.
constexpr std::pair<std::string_view, std::string_view> copiedHeaders[] = {
    {"content-type", "Content-Type"},
    {"content-disposition", "Content-Disposition"},
    {"cache-control", "Cache-Control"},
};

// The view points into `fields`, which must outlive it. Names are looked up as given, so callers
// pass them in lower case.
std::optional<std::string_view> valueOf(const HTTPServerRequest::Fields& fields, std::string_view name) {
    const auto found = fields.find(name);
    if (found == fields.end())
        return std::nullopt;
    return found->second;
}

// Tells the device why and lets it go.
void dismiss(WebSocket& socket, ServerMessage message) {
    socket.sendText(message.encoded());
    socket.close();
}

} // namespace

Gateway::Gateway(const Pairing& pairing, const NetHub& hub, const MeshMark& mark)
    : pairing(pairing), hub(hub), mark(mark) {}

void Gateway::relayScreen(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
                          const std::string& machine, const std::optional<MeshPeer>& from) const {
    // One hop is the limit: a request already relayed by a peer is not passed on to a third
    // machine.
    if (from) {
        connection->respond(Response::text(noSecondHop, 400));
        return;
    }
    const std::shared_ptr<WebSocket> app = WebSocket::accept(connection, request);
    if (!app)
        return;
    connection->awaitProof();
    // Set before the first receive, so a device that has proved nothing can neither send large
    // messages, nor hold the socket open past the deadline, nor build up a long queue.
    app->limitMessages(unauthenticatedMessageLimit);
    app->setReceiveDeadline(WebSocket::Clock::now() + authenticationDeadline);
    app->limitQueue(unauthenticatedQueueLimit);

    // The other node takes the relayed connection on the mesh's word, so the device proves itself here.
    const std::optional<WebSocket::Message> first = app->receive();
    // No message at all and a first message that is not a valid auth both end as not
    // authenticated; an auth with an unknown token gets its own answer below.
    const std::optional<std::string> token = first ? authToken(*first) : std::nullopt;
    if (!token)
        return dismiss(*app, {ServerMessage::Unauthorized{std::string(Pairing::notAuthenticated)}});
    if (!isPaired(*token))
        return dismiss(*app, {ServerMessage::Unauthorized{std::string(Pairing::unknownDevice)}});
    // Even a paired device can be turned away here, when the connection's proof is not accepted;
    // it is told that the places are taken.
    if (!connection->prove(proofOf(*token)))
        return dismiss(*app, {ServerMessage::Error{std::string(placesTaken)}});
    // Lifted only now that the device is proven; left in place, the deadline would cut off a
    // session that is working.
    app->limitMessages(WebSocketCodec::maxPayload);
    app->setReceiveDeadline(std::nullopt);
    app->limitQueue(std::nullopt);

    // Opened after the device's proof, so an unpaired device cannot cause a connection to another
    // machine.
    auto remote = connect(machine, machineName(machine));
    if (!remote)
        return dismiss(*app, {ServerMessage::Unreachable{std::move(remote.error().reason)}});
    // The other node authenticates the connection as coming from this machine, without a token.
    (*remote)->sendText(R"({"type":"auth","token":""})");
    WebSocketPump::join(app, *remote);
}

void Gateway::relayFiles(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
                         const std::string& machine, std::string_view action,
                         const std::optional<MeshPeer>& from) const {
    connection->respond(filesAnswer(request, machine, action, from));
}

// Checks run from cheap to costly, each with its own status: 400 for a second hop, 401 for an
// unpaired device, 502 when this node has no window to the network or the other machine cannot be
// reached.
HTTPServerResponse Gateway::filesAnswer(const HTTPServerRequest& request, const std::string& machine,
                                        std::string_view action, const std::optional<MeshPeer>& from) const {
    if (from)
        return Response::text(noSecondHop, 400);
    const auto token = presentedToken(request);
    if (!token || !isPaired(*token))
        return Response::text(Pairing::filesNotPaired, 401);
    const auto window = hub.window();
    if (!window)
        return Response::text(notJoined, 502);

    // The machine is already in the path, and the token is this node's affair, so neither is
    // forwarded: machine, path and token shrink to path alone. The device's headers are not copied
    // either, apart from the content type.
    HTTPServerRequest::Fields query = request.query;
    query.erase("machine");
    query.erase("token");
    HTTPClient::RequestHeaders headers = meshHeaders();
    if (const auto type = valueOf(request.headers, "content-type"))
        headers["Content-Type"] = std::string(*type);
    const std::string target = peerPath(machine, "/api/files/" + std::string(action)) + queryString(query);

    const std::string name = machineName(machine);
    HTTPClient::Response answer;
    try {
        answer = HTTPClient::send(window->address(), window->port, request.method, target, headers,
                                  request.body, windowTimeoutSeconds);
    } catch (const HTTPClient::Failure& failure) {
        return Response::text(unreachable(name, failure.message()), 502);
    } catch (const SocketError& failure) {
        return Response::text(unreachable(name, failure.message()), 502);
    }

    const auto type = valueOf(answer.headers, "content-type");
    // A plain-text 404 or 502 is taken as an explanation and reworded by reason under the same
    // status. With another content type, those statuses go through like any other answer.
    if ((answer.status == 404 || answer.status == 502) && type && type->starts_with("text/plain"))
        return Response::text(reason(answer.status, answer.text(), name), answer.status);
    Response response{answer.status, {}, std::move(answer.body), nullptr};
    // A header not listed is dropped, so a Set-Cookie from the other machine does not reach the
    // device under this node's origin.
    for (const auto& [lowerCase, spelled] : copiedHeaders) {
        if (const auto value = valueOf(answer.headers, lowerCase))
            response.headers.emplace(spelled, *value);
    }
    // A file from another machine is opened with this node's origin, which holds the device's token:
    // it gets the protection the node gives its own files, whatever the other node sent.
    response.headers["X-Content-Type-Options"] = "nosniff";
    // SVG can carry scripts, and the sandbox policy keeps them from running. The prefix test also
    // catches a type with parameters, such as "image/svg+xml; charset=utf-8".
    if (type && type->starts_with("image/svg+xml"))
        response.headers["Content-Security-Policy"] = "sandbox";
    return response;
}

// Failures come back as a value whose reason is ready to show. A refused handshake has an HTTP
// status and body, which reason interprets; other failures have just a text, which is prefixed
// with the machine's name.
std::expected<std::shared_ptr<WebSocket>, Gateway::Unreachable>
Gateway::connect(const std::string& machine, std::string_view name) const {
    const auto window = hub.window();
    if (!window)
        return std::unexpected(Unreachable{std::string(notJoined)});
    try {
        return WebSocket::connect(window->address(), window->port, peerPath(machine, "/ws"), meshHeaders(),
                                  windowTimeoutSeconds);
    } catch (const WebSocket::ConnectFailure& failure) {
        if (failure.kind() == WebSocket::ConnectFailure::Kind::refused)
            return std::unexpected(Unreachable{reason(failure.status(), failure.text(), name)});
        return std::unexpected(Unreachable{unreachable(name, failure.text())});
    } catch (const std::exception& failure) {
        return std::unexpected(Unreachable{unreachable(name, failure.what())});
    }
}

std::optional<std::string> Gateway::authToken(const WebSocketMessage& message) {
    if (!message.isText())
        return std::nullopt;
    const auto decoded = ClientMessage::decode(message.data);
    if (!decoded)
        return std::nullopt;
    if (const auto* auth = std::get_if<ClientMessage::Auth>(&decoded->kind))
        return auth->token;
    return std::nullopt;
}

bool Gateway::isPaired(std::string_view token) const {
    return pairing.authenticate(token).has_value();
}

// A Bearer header wins over the query, and a wrong one is not retried with the query's token.
// Another authorization scheme falls through to the query. The view points into the request, which
// must outlive it.
std::optional<std::string_view> Gateway::presentedToken(const HTTPServerRequest& request) {
    constexpr std::string_view bearer = "Bearer ";
    if (const auto header = valueOf(request.headers, "authorization"); header && header->starts_with(bearer))
        return header->substr(bearer.size());
    return valueOf(request.query, "token");
}

// An unknown machine gets a general name, so the messages built from it still read as sentences.
std::string Gateway::machineName(std::string_view machine) const {
    return hub.current().machineName(machine).value_or(std::string(unnamedMachine));
}

HTTPClient::RequestHeaders Gateway::meshHeaders() const {
    return {{MeshMark::header, mark.secret()}};
}

// Only the machine is encoded; `rest` is appended as it is and brings its own leading slash, so
// "m1" and "/ws" give "/peer/m1/ws".
std::string Gateway::peerPath(std::string_view machine, std::string_view rest) {
    return "/peer/" + percentEncoded(machine) + std::string(rest);
}

std::string Gateway::queryString(const HTTPServerRequest::Fields& query) {
    std::string text;
    for (const auto& [key, value] : query) {
        // Empty text marks the first pair, which gets '?'; later ones get '&'. With no pairs the
        // result stays empty, without a stray '?'.
        text += text.empty() ? '?' : '&';
        text += percentEncoded(key) + "=" + percentEncoded(value);
    }
    return text;
}

// Picks the most telling text: a blank body leaves just the status to report, a 404 or 502 body is
// shown by itself, and a body under another status follows the machine's name. So 502 with "\n"
// reports "HTTP 502", while 404 with "gone\n" reads "gone".
std::string Gateway::reason(int status, std::string_view body, std::string_view name) {
    const std::string_view trimmed = Unicode::trimWhitespaceAndLineBreaks(body);
    if (trimmed.empty())
        return std::string(name) + "에 닿지 못했어요 (HTTP " + std::to_string(status) + ")";
    if (status == 404 || status == 502)
        return std::string(trimmed);
    return unreachable(name, trimmed);
}

std::string Gateway::unreachable(std::string_view name, std::string_view text) {
    return std::string(name) + "에 닿지 못했어요: " + std::string(text);
}

// Works byte by byte, so a two-byte UTF-8 character becomes two escapes.
std::string Gateway::percentEncoded(std::string_view text) {
    return Hex::percentEncoded(text, [](unsigned char byte) {
        return unreserved.find(static_cast<char>(byte)) != std::string_view::npos;
    });
}

} // namespace vantle
