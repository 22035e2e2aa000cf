#pragma once

#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/MeshPeer.h"
#include "VantleNodeKit/Net/NetHub.h"
#include "VantleNodeKit/Net/Pairing.h"
#include "VantleNodeKit/Transport/HTTPClient.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Carries a device's requests for another machine of the device network to that machine's node,
// through the mesh helper's local window: its screen connection (the device WebSocket) and its file
// requests. The other node trusts what arrives with the mesh helper's mark, so this node checks the
// device itself first, and never carries further a request that itself came through the mesh.
// Built per request; runs on the request's connection thread and never enters an actor.
class Gateway {
public:
    // A machine that could not be reached, with the text the device is shown.
    struct Unreachable {
        std::string reason;
    };

    // RFC 3986's unreserved characters; every other byte of a machine id or a query is escaped.
    static constexpr std::string_view unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    // The limit of each wait for the window and the other node.
    static constexpr double windowTimeoutSeconds = 40;
    // Until a device has proved itself, its relay gets little room and little time: anyone on the
    // network can open the socket. The device endpoint holds its direct devices to the same.
    static constexpr std::size_t unauthenticatedMessageLimit = 64 * 1024;
    static constexpr std::chrono::seconds authenticationDeadline{30};
    // What may wait for it to read: a few pongs.
    static constexpr std::size_t unauthenticatedQueueLimit = 16 * 1024;
    // What a device proved itself with, for counting the places its requests hold on this node: its token,
    // or the machine of the device network that relayed it, whose devices come without one. The devices
    // of one machine thus share its places, not those of every machine.
    static std::string proofOf(std::string_view token,
                               const std::optional<MeshPeer>& relayedFrom = std::nullopt) {
        return relayedFrom ? "machine " + relayedFrom->id : "device " + std::string(token);
    }
    // Why a device's connection is let go after it proved itself: its token holds its share of places.
    static constexpr std::string_view placesTaken =
        "이 기기의 연결이 너무 많아요. 쓰지 않는 창이나 탭을 닫고 다시 이어 주세요";

    static constexpr std::string_view notJoined = "기기 네트워크에 들어가 있지 않아요";
    static constexpr std::string_view noSecondHop = "기기 네트워크 요청은 다른 기기로 잇지 않아요";
    static constexpr std::string_view unnamedMachine = "다른 기기";

    Gateway(const Pairing& pairing, const NetHub& hub, const MeshMark& mark);

    // Takes the device's WebSocket upgrade over and joins it to the machine's own device endpoint;
    // returns when either side has ended. `from` is the machine the upgrade itself came from.
    void relayScreen(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
                     const std::string& machine, const std::optional<MeshPeer>& from) const;
    // Answers a file request (`action`: the path piece after "/api/files/") with the machine's answer.
    void relayFiles(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request,
                    const std::string& machine, std::string_view action,
                    const std::optional<MeshPeer>& from) const;

    // The machine's display name in the network's current state; "다른 기기" when it has none.
    std::string machineName(std::string_view machine) const;
    std::optional<NetHub::Window> window() const { return hub.window(); }
    // The headers that every call to the window carries: this run's mark.
    HTTPClient::RequestHeaders meshHeaders() const;

    // "/peer/" + the machine id escaped + `rest` (unescaped).
    static std::string peerPath(std::string_view machine, std::string_view rest);
    // "?k=v&…" sorted by key, keys and values escaped; empty for an empty query.
    static std::string queryString(const HTTPServerRequest::Fields& query);
    // What the device is told when the other machine refused a call: the other side's own text for
    // 404 and 502 (the helper's failures), else the text after the machine's name.
    static std::string reason(int status, std::string_view body, std::string_view name);
    // "<name>에 닿지 못했어요: <text>".
    static std::string unreachable(std::string_view name, std::string_view text);
    // The bearer token of the "authorization" header, else the query's "token"; a bearer header with a
    // wrong token is not made good by the query.
    static std::optional<std::string_view> presentedToken(const HTTPServerRequest& request);
    // The token of an "auth" message; nothing for any other message.
    static std::optional<std::string> authToken(const WebSocketMessage& message);
    // Every byte outside `unreserved` as "%XX" (upper-case hex).
    static std::string percentEncoded(std::string_view text);

private:
    bool isPaired(std::string_view token) const;
    std::expected<std::shared_ptr<WebSocket>, Unreachable> connect(const std::string& machine,
                                                                   std::string_view name) const;
    HTTPServerResponse filesAnswer(const HTTPServerRequest& request, const std::string& machine,
                                   std::string_view action, const std::optional<MeshPeer>& from) const;

    const Pairing& pairing;
    const NetHub& hub;
    const MeshMark& mark;
};

} // namespace vantle
