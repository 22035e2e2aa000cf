/*
 * Sorts a request by method and path into one endpoint, judges its head, and answers it here or
 * passes it to the endpoint's own class. admit stores the endpoint as the route number; proofIn,
 * answerAtOnce and serve cast that number back instead of sorting again. answerAtOnce gives what
 * needs no waiting, and serve does the rest, blocking its thread where it must wait. start and
 * stop drive the listener under the lock and the node outside it.
 */
#include "VantleNodeKit/Node/Server/NodeServer.h"

#include "Platform/Blocking.h"
#include "Platform/DescriptorLimit.h"
#include "Platform/JSONText.h"
#include "Platform/NodeLog.h"
#include "VantleNodeKit/Net/Gateway.h"
#include "VantleNodeKit/Net/VNC/ScreenSetup.h"
#include "VantleNodeKit/Net/VNC/VNCRelay.h"
#include "VantleNodeKit/Node/NodeInfo.h"
#include "VantleNodeKit/Node/Server/DeviceEndpoint.h"
#include "VantleNodeKit/Node/Server/HookEndpoint.h"

#include <vector>

namespace vantle {

namespace {

const std::string unknownRoute = "없는 경로예요";
const std::string unknownAPI(AdminAPI::unknownAPI);
const std::string noWebFolder =
    "Vantle Code 노드가 돌고 있어요. 화면 파일이 없어요 (--web <PWA 폴더>, 또는 실행 파일 옆 web 폴더).";

// The non-empty pieces between slashes: "//api///info" and "/api/info" name the same route.
std::vector<std::string_view> partsOf(std::string_view path) {
    // The pieces are views into `path`, so its text must outlive them. "/" gives no pieces at all,
    // which is why callers test for empty before looking at the first.
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        // A slash at the very end leaves an empty path here, which ends the loop without adding a
        // piece.
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The node's screen switch, read on its actor.
Task<bool> screenSwitch(std::shared_ptr<Node> node) {
    // The node is taken by value, so the coroutine's frame keeps it alive until the read is done.
    co_return node->wireSettings().allowScreen;
}

struct PairRequest {
    std::string code;
    std::optional<std::string> name;
};

// The whole body must decode: a name of the wrong type refuses the request as a missing code does.
std::optional<PairRequest> decodePairRequest(std::string_view body) {
    const auto document = JSONText::parse(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto code = document->find("code");
    if (code == document->end() || !code->is_string())
        return std::nullopt;
    PairRequest request{code->get<std::string>(), std::nullopt};
    // A missing name and an explicit null are treated alike: both leave it unset, and pair() fills
    // in its default.
    if (const auto name = document->find("name"); name != document->end() && !name->is_null()) {
        if (!name->is_string())
            return std::nullopt;
        request.name = name->get<std::string>();
    }
    return request;
}

std::string_view trimmedOfBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // A character that is no blank exists by now, so the last one is found too. For " 12 " first
    // is 1 and last is 2, giving length 2. Line breaks are not trimmed.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A wrong code alone gets 401; the other failures get 429, as a new code has to be fetched before
// another try can succeed.
HTTPServerResponse pairingRefused(Pairing::Failure failure) {
    switch (failure) {
    case Pairing::Failure::noCode:
        return HTTPServerResponse::text("지금 유효한 코드가 없어요. 노드에서 새 코드를 받아 주세요.", 429);
    case Pairing::Failure::expired:
        return HTTPServerResponse::text("코드가 만료됐어요. 새 코드를 받아 주세요.", 429);
    case Pairing::Failure::wrongCode:
        return HTTPServerResponse::text("코드가 맞지 않아요.", 401);
    case Pairing::Failure::tooManyAttempts:
        // Shares the return after the switch, so that the function has an answer on every path.
        break;
    }
    return HTTPServerResponse::text("여러 번 틀려서 코드를 버렸어요. 새 코드를 받아 주세요.", 429);
}

} // namespace

NodeServer::NodeServer(std::shared_ptr<Node> node, std::string adminSecret, std::optional<WebFolder> web,
                       HTTPServer::Limits limits)
    : owner(std::move(node)), adminSecret(std::move(adminSecret)), web(std::move(web)), limits(limits) {}

std::optional<std::filesystem::path> NodeServer::webDirectory() const {
    return web ? std::optional(web->path()) : std::nullopt;
}

std::uint16_t NodeServer::start(const std::string& host, std::uint16_t port,
                                const HTTPServer::BeforeAccepting& beforeAccepting) {
    std::uint16_t bound = 0;
    // Done before listening, so that connections are accepted under the raised limit.
    DescriptorLimit::raiseToHard();
    {
        std::lock_guard guard(lock);
        // The listener gets a weak reference, as a shared one would form a cycle with `server`. It
        // is empty unless a shared_ptr already owns this object, so start must not be called on
        // one that lives elsewhere.
        auto listener = std::make_unique<HTTPServer>(host, port, weak_from_this(), limits);
        bound = listener->start(beforeAccepting);
        // Kept only once it listens: when start throws, `server` stays as it was and the node is
        // not started.
        server = std::move(listener);
    }
    // Outside the lock, so that a node slow to start does not keep others from the listener. It is
    // told the port really bound, which differs from the one asked for when that was 0.
    blocking(owner->executor, owner->start(bound));
    return bound;
}

void NodeServer::stop() {
    {
        std::lock_guard guard(lock);
        // Without an earlier start there is no listener, yet the node is still told to stop.
        if (server)
            server->stop();
    }
    blocking(owner->executor, owner->stop());
}

// The order of the tests decides. GET /ws is a device, but HEAD /ws or GET /ws/x falls through to
// the web app; a hook is known by its first piece alone, so POST /hook/x is one too.
NodeServer::Endpoint NodeServer::endpointOf(const Request& request, Parts parts) {
    const bool get = request.method == "GET";
    if (get && parts.size() == 1 && parts[0] == "ws")
        return Endpoint::device;
    if (request.method == "POST" && !parts.empty() && (parts[0] == "hook" || parts[0] == "statusline"))
        return Endpoint::hook;
    if (get && parts.size() == 1 && parts[0] == "vnc")
        return Endpoint::screen;
    if (FileEndpoints::handles(parts))
        return request.query.contains("machine") ? Endpoint::relayedFiles : Endpoint::files;
    // Whatever the admin API does not claim stays an api request, so GET /api/nothing gets a 404
    // and not the web app's index.html.
    if (!parts.empty() && parts[0] == "api")
        return AdminAPI::handles(request.method, parts.subspan(1)) ? Endpoint::admin : Endpoint::api;
    if (get || request.method == "HEAD")
        return Endpoint::web;
    return Endpoint::unknown;
}

RequestAdmission NodeServer::admit(const Request& head, const std::optional<std::string>& peerAddress) {
    const std::vector<std::string_view> parts = partsOf(head.path);
    const Endpoint endpoint = endpointOf(head, parts);
    RequestAdmission admitted = admission(endpoint, head, peerAddress, parts);
    // Set after the admission is made, so that one line covers refused, proven and open requests
    // alike.
    admitted.route = static_cast<int>(endpoint);
    return admitted;
}

RequestAdmission NodeServer::admission(Endpoint endpoint, const Request& head,
                                       const std::optional<std::string>& peerAddress, Parts parts) const {
    std::optional<Response> refused;
    std::string proof;
    switch (endpoint) {
    case Endpoint::device:
        // A device proves itself with its first message, awaited without a thread. A device's socket
        // that another machine asks to carry on is refused on its thread, with an HTTP answer.
        if (head.query.contains("machine") && owner->net->mark().peer(head.headers))
            return RequestAdmission::body(openBodyLimit);
        return RequestAdmission::webSocket(
            openBodyLimit, {DeviceEndpoint::unauthenticatedMessageLimit, DeviceEndpoint::authenticationDeadline});
    case Endpoint::hook:
        refused = HookEndpoint::refusal(owner, head);
        proof = "hook";
        break;
    case Endpoint::files:
    // Both kinds pass the same check of the head; they part only in serve.
    case Endpoint::relayedFiles:
        refused = fileEndpoints().refusal(head);
        // A request relayed by the mesh helper carries its mark instead of a device's token.
        proof = Gateway::proofOf(FileEndpoints::presentedToken(head).value_or(""),
                                 owner->net->mark().peer(head.headers));
        break;
    case Endpoint::admin:
        refused = adminAPI().refusal(head, peerAddress, parts.subspan(1));
        proof = "admin";
        break;
    // screen, api, web and unknown get the small limit, since nothing in their heads was checked
    // here.
    default:
        return RequestAdmission::body(openBodyLimit);
    }
    // The large body limit is given only along with a proof. The proof may have been built for a
    // refused head as well, and is then dropped.
    return refused ? RequestAdmission::refused(std::move(*refused))
                   : RequestAdmission::proven(HTTPRequestParser::maxBodyBytes, std::move(proof));
}

std::optional<HTTPServerOwner::MessageProof> NodeServer::proofIn(const Request& head,
                                                                 const WebSocketMessage& first, int route) {
    if (static_cast<Endpoint>(route) != Endpoint::device)
        return std::nullopt;
    return DeviceEndpoint::proofIn(*owner, head, first);
}

void NodeServer::serve(const std::shared_ptr<HTTPConnection>& connection, const Request& request, int route) {
    const auto endpoint = static_cast<Endpoint>(route);
    // A web file here was not in memory on the accepting thread, so it is read from the disk below
    // without looking in memory again.
    if (endpoint != Endpoint::web || !web) {
        // Without a web folder the web route is answered here with a 404, so `web` is set whenever
        // the switch below reaches it.
        if (auto answer = answerAtOnce(request, route)) {
            connection->respond(*answer);
            return;
        }
    }
    const std::vector<std::string_view> parts = partsOf(request.path);
    switch (endpoint) {
    case Endpoint::device:
        DeviceEndpoint::serve(owner, connection, request);
        return;
    case Endpoint::hook:
        HookEndpoint::serve(owner, connection, request);
        return;
    case Endpoint::screen:
        // The switch is read when the relay calls the function, not now. That call blocks this
        // thread until the node's executor has run the read, so it must not come from that
        // executor.
        VNCRelay(owner->pairing, owner->net->hub(), owner->net->mark(),
                 owner->paths.dataDirectory / ScreenSetup::fileName,
                 [node = owner] { return blocking(node->executor, screenSwitch(node)); })
            .serve(connection, request);
        return;
    case Endpoint::relayedFiles:
        // at("machine") finds its value because endpointOf chose this route by that very key.
        // parts[2], here and for files, relies on FileEndpoints::handles claiming only paths of
        // three pieces or more.
        Gateway(owner->pairing, owner->net->hub(), owner->net->mark())
            .relayFiles(connection, request, request.query.at("machine"), parts[2],
                        owner->net->mark().peer(request.headers));
        return;
    case Endpoint::files:
        connection->respond(fileEndpoints().answer(request, parts[2]));
        return;
    case Endpoint::admin:
        connection->respond(adminAPI().answer(request, connection->remoteAddress(), Parts(parts).subspan(1)));
        return;
    case Endpoint::api:
        connection->respond(api(request, Parts(parts).subspan(1)));
        return;
    case Endpoint::web:
        // Waiting for a disk here holds up this connection alone.
        connection->respond(web->answer(request.method, request.path));
        return;
    case Endpoint::unknown:
        break; // answered at once
    }
}

std::optional<HTTPServerResponse> NodeServer::answerAtOnce(const Request& request, int route) {
    switch (static_cast<Endpoint>(route)) {
    case Endpoint::web:
        return web ? web->answerFromMemory(request.method, request.path) : Response::text(noWebFolder, 404);
    // The route says only "api", so the path is split again to tell info apart. /api/info/x has
    // three pieces and goes on to api(), which answers 404.
    case Endpoint::api: {
        const std::vector<std::string_view> parts = partsOf(request.path);
        if (request.method == "GET" && parts.size() == 2 && parts[1] == "info")
            return info();
        return std::nullopt;
    }
    case Endpoint::unknown:
        return Response::text(unknownRoute, 404);
    default:
        return std::nullopt;
    }
}

FileEndpoints NodeServer::fileEndpoints() const {
    // Made anew for each call. It gets a pointer to the net's mark, which `owner` keeps in place
    // for as long as this server lives.
    return FileEndpoints(owner->pairing, owner->files, &owner->net->mark());
}

AdminAPI NodeServer::adminAPI() const {
    return AdminAPI(owner, adminSecret, &owner->net->mark());
}

HTTPServerResponse NodeServer::api(const Request& request, Parts parts) {
    // Pairing is all that is left here, as serve has already had GET /api/info answered at once.
    if (request.method == "POST" && parts.size() == 1 && parts[0] == "pair")
        return pair(request);
    return Response::text(unknownAPI, 404);
}

HTTPServerResponse NodeServer::info() const {
    // Read once, so that the id and the name come from the same reading.
    const NodeIdentity identity = owner->identity();
    return Response::json({{"nodeID", identity.id.upper()},
                           {"name", identity.name},
                           {"os", NodeInfo::os()},
                           {"version", NodeInfo::version},
                           {"protocolVersion", NodeInfo::protocolVersion}});
}

HTTPServerResponse NodeServer::pair(const Request& request) {
    const auto decoded = decodePairRequest(request.body);
    if (!decoded)
        return Response::text("코드가 필요해요", 400);
    // Only a missing or null name gets the default; an empty string is passed on as it came.
    const std::string deviceName = decoded->name.value_or("이름 없는 기기");
    auto paired = owner->pairing.pair(trimmedOfBlanks(decoded->code), deviceName);
    if (!paired)
        return pairingRefused(paired.error());

    // The log gets the device's name, not the code or the token.
    NodeLog::info("새 기기를 짝지었어요: " + paired->device.name);
    const NodeIdentity identity = owner->identity();
    return Response::json({{"token", paired->token},
                           {"deviceID", paired->device.id.upper()},
                           {"nodeID", identity.id.upper()},
                           {"nodeName", identity.name}});
}

} // namespace vantle
