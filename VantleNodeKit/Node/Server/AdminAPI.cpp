/*
 * Answers the admin requests of local programs. A request first passes a static test of whether
 * its route exists, then a check of who asks, and only then reaches the handler for its route. A
 * handler decodes the body if it needs one, has the node or its network supervisor do the work on
 * that object's executor while the connection's thread waits, and turns the outcome into JSON or a
 * short error text. The order matters, because the dispatch relies on the route test and ends in a
 * fall-through.
 */
#include "VantleNodeKit/Node/Server/AdminAPI.h"

#include "Platform/Blocking.h"
#include "Platform/JSONText.h"
#include "Platform/NodeLog.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Node/Server/AdminAccess.h"
#include "VantleNodeKit/Node/Server/PortAdmin.h"

namespace vantle {

namespace {

// The routes that exist, by method and the parts after "admin". Routes whose operations the node
// does not have yet are left out and stay unknown.
struct Route {
    std::string_view method;
    std::string_view name;
};
// A name added here also needs its own branch in answer(): the dispatch looks at the name alone,
// and one it does not recognise is served as app-token.
constexpr Route routes[] = {
    {"POST", "pair-code"}, {"GET", "sessions"}, {"POST", "rename"}, {"POST", "app-token"}, {"POST", "import"},
};

// A text member: absent when the key is missing or null, a failure when it holds anything else.
std::optional<std::optional<std::string>> textMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    // The outer optional tells whether the member is acceptable, the inner one whether there is a
    // text. For "name", {} gives a filled outer with an empty inner, {"name": 5} an empty outer,
    // and {"name": ""} an empty string that counts as a text.
    if (found == object.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return std::nullopt;
    return std::optional(found->get<std::string>());
}

struct AppTokenRequest {
    std::optional<std::string> name;
    std::string app;
};

std::optional<AppTokenRequest> decodeAppTokenRequest(std::string_view body) {
    const auto document = JSONText::parse(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto name = textMember(*document, "name");
    const auto app = textMember(*document, "app");
    // The first two tests catch members of the wrong type, the third a missing or null app. So
    // {"app": "x"} passes without a name, while {"app": "x", "name": 1} fails.
    if (!name || !app || !*app)
        return std::nullopt;
    return AppTokenRequest{*name, **app};
}

std::optional<std::string> decodeRenameBody(std::string_view body) {
    const auto document = JSONText::parse(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto name = textMember(*document, "name");
    // Missing, null and wrongly typed names all end as the same nullopt, since a rename cannot do
    // without one. An empty string passes here and is left to the node to judge.
    return name ? *name : std::nullopt;
}

// "admin", "ports" and at most one more part, whatever the method: the port routes tell their own
// unknown actions and methods, after the access check.
bool isPortsRoute(AdminAPI::Parts parts) {
    // The size is tested before any part is indexed, as reading a span past its end is undefined.
    return (parts.size() == 2 || parts.size() == 3) && parts[0] == "admin" && parts[1] == "ports";
}

// "admin", "net" and the action; the action is looked at after the access check.
bool isNetRoute(std::string_view method, AdminAPI::Parts parts) {
    return method == "POST" && parts.size() == 3 && parts[0] == "admin" && parts[1] == "net";
}

// What the command line may add to a network command; a body that does not read gives none of it.
struct NetAdminBody {
    std::optional<std::string> invite{};
    std::optional<std::string> url{};
    std::optional<std::string> scope{};
    VANTLE_WIRE_FIELDS(NetAdminBody, invite, url, scope)
};

// These coroutines take their parameters by value, so each frame owns its copies and keeps the
// node alive; a reference would be only as good as the caller's object.
Task<std::size_t> countLaunched(std::shared_ptr<Node> node) {
    co_return node->launchedSessionCount();
}

Task<Node::ImportResult> importInto(std::shared_ptr<Node> node, WorkspaceList list) {
    co_return node->importWorkspaces(std::move(list));
}

Task<bool> renameNode(std::shared_ptr<Node> node, std::string name) {
    co_return node->renameNode(name, nullptr);
}

} // namespace

// The secret is kept as a view and the mark as a plain pointer, so whoever owns them must outlive
// this object.
AdminAPI::AdminAPI(std::shared_ptr<Node> node, std::string_view adminSecret, const MeshMark* mark)
    : node(std::move(node)), adminSecret(adminSecret), mark(mark) {}

bool AdminAPI::handles(std::string_view method, Parts parts) {
    if (isPortsRoute(parts) || isNetRoute(method, parts))
        return true;
    if (parts.size() != 2 || parts[0] != "admin")
        return false;
    // Method and name have to match in the same entry: POST pair-code is a route, GET pair-code is
    // not.
    return std::ranges::any_of(
        routes, [&](const Route& route) { return route.method == method && route.name == parts[1]; });
}

// Expects parts for which handles() returned true: parts[1] is read here and in refusal() without
// a size check.
HTTPServerResponse AdminAPI::answer(const HTTPServerRequest& request,
                                    const std::optional<std::string>& peerAddress, Parts parts) const {
    if (auto refusedAnswer = refusal(request, peerAddress, parts))
        return std::move(*refusedAnswer);
    const std::string_view route = parts[1];
    if (isPortsRoute(parts))
        return PortAdmin::answer(*node->ports, request,
                                 parts.size() == 3 ? std::optional(parts[2]) : std::nullopt);
    if (isNetRoute(request.method, parts))
        return netAdmin(request, parts[2]);
    if (route == "pair-code")
        return pairCode();
    if (route == "sessions")
        return sessions();
    if (route == "rename")
        return rename(request);
    if (route == "import")
        return importWorkspaces(request);
    // With the other names of the table dealt with above, app-token is what remains.
    return appToken(request);
}

std::optional<HTTPServerResponse> AdminAPI::refusal(const HTTPServerRequest& head,
                                                   const std::optional<std::string>& peerAddress,
                                                   Parts parts) const {
    // A pairing code is what a user on another machine of the network may fetch for this PC; the
    // ports and net routes, and everything else, only a program on this PC.
    const bool relayedAllowed = !isPortsRoute(parts) && !isNetRoute(head.method, parts) && parts[1] == "pair-code";
    if (!allows(head, peerAddress, relayedAllowed))
        return Response::text(refused, 403);
    return std::nullopt;
}

bool AdminAPI::allows(const HTTPServerRequest& request, const std::optional<std::string>& peerAddress,
                      bool relayedAllowed) const {
    // A marked request is turned away before its secret is looked at. For pair-code this test is
    // skipped, but the address and secret check below still applies. Without a mark no request
    // counts as relayed.
    if (!relayedAllowed && mark && mark->peer(request.headers))
        return false;
    return AdminAccess::allows(peerAddress, request.headers, adminSecret);
}

HTTPServerResponse AdminAPI::pairCode() const {
    return Response::json({{"code", node->pairing.issueCode()}});
}

HTTPServerResponse AdminAPI::sessions() const {
    return Response::json({{"running", blocking(node->executor, countLaunched(node))}});
}

HTTPServerResponse AdminAPI::rename(const HTTPServerRequest& request) const {
    auto name = decodeRenameBody(request.body);
    if (!name)
        return Response::text(nameNeeded, 400);
    // False means that the node did not accept the name, which is answered as the caller's
    // mistake.
    if (!blocking(node->executor, renameNode(node, std::move(*name))))
        return Response::text(NodeIdentity::invalidName, 400);
    // The name is read back from the node instead of echoed, so the caller sees the one now in
    // force.
    return Response::json({{"name", node->identity().name}});
}

HTTPServerResponse AdminAPI::appToken(const HTTPServerRequest& request) const {
    const auto decoded = decodeAppTokenRequest(request.body);
    if (!decoded)
        return Response::text(appNeeded, 400);
    // The trimmed text is a view into decoded, which therefore has to live until the last use of
    // app.
    const std::string_view app = Unicode::trimWhitespaceAndLineBreaks(decoded->app);
    // Counted after trimming, so an app of blanks has length 0 and is refused. Graphemes are what
    // a reader sees as characters: 40 precomposed Hangul syllables fit the limit although they
    // take 120 bytes in UTF-8.
    const std::size_t length = Unicode::graphemeCount(app);
    if (length < 1 || length > appNameLimit)
        return Response::text(appNameLength, 400);

    const Pairing::Issued issued = node->pairing.issueAppToken(decoded->name.value_or(""), app);
    // The log gets the names only; the token itself goes into the answer.
    NodeLog::info("이 PC의 앱에 기기 토큰을 새로 줬어요: " + issued.device.name + " (" + std::string(app) +
                  ")");
    // One copy serves both fields below, so the ID and the name belong to the same state of the
    // node.
    const NodeIdentity identity = node->identity();
    return Response::json({{"token", issued.token},
                           {"deviceID", issued.device.id.upper()},
                           {"nodeID", identity.id.upper()},
                           {"nodeName", identity.name}});
}

HTTPServerResponse AdminAPI::importWorkspaces(const HTTPServerRequest& request) const {
    auto list = WorkspaceList::decode(request.body);
    if (!list)
        return Response::text(listUnreadable, 400);
    const Node::ImportResult result = blocking(node->executor, importInto(node, std::move(*list)));
    return Response::json(WireCoding::encode(result));
}

// The supervisor may wait long for its helper; the connection waits with it.
HTTPServerResponse AdminAPI::netAdmin(const HTTPServerRequest& request, std::string_view action) const {
    // An unreadable body counts as an empty one, so invite and control work without any body, and
    // join fails on its missing invite.
    const NetAdminBody body = WireCoding::read<NetAdminBody>(request.body).value_or(NetAdminBody{});
    // Each branch below either fills this or returns, which is what allows the dereference further
    // down.
    std::optional<NetCommand> command;
    if (action == "join") {
        if (!body.invite)
            return Response::text(inviteNeeded, 400);
        command = NetCommand{NetCommand::Join{*body.invite}};
    } else if (action == "invite") {
        command = NetCommand{NetCommand::Invite{}};
    } else if (action == "control") {
        // Only the exact text "internet" opens the wider scope; a missing or different value means
        // local.
        const auto scope = body.scope == "internet" ? WireNet::Scope::internet : WireNet::Scope::local;
        command = NetCommand{NetCommand::StartControl{body.url, scope}};
    } else {
        // handles() lets any net action through, so an unknown one ends here, after the access
        // check: a caller without the secret gets 403, not 404.
        return Response::text(unknownAPI, 404);
    }

    const std::shared_ptr<NetSupervisor>& net = node->net;
    // The command runs on the supervisor's own executor, not on the node's.
    const NetSupervisor::Result result = blocking(net->executor, net->perform(std::move(*command)));
    if (!result)
        return Response::text(result.error().message, 409);
    // Only an invitation is returned as such. Any other success is answered with the supervisor's
    // current state, read after the command has finished.
    if (const auto* invite = std::get_if<WireNetInvite>(&result->kind))
        return Response::json(WireCoding::encode(*invite));
    return Response::json(WireCoding::encode(net->current()));
}

} // namespace vantle
