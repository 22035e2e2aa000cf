#include "VantleNodeKit/Node/Server/DeviceEndpoint.h"

#include "Platform/Blocking.h"
#include "Platform/NodeLog.h"
#include "VantleNodeKit/Net/Gateway.h"
#include "VantleNodeKit/Node/Hosting/WebSocketDevice.h"
#include "VantleNodeKit/Transport/WebSocket.h"
#include "Wire/ServerMessage.h"
#include "Wire/TerminalFrame.h"

namespace vantle {

namespace {

// A binary message is terminal input: the terminal's id, then the bytes. Too short a one is dropped.
std::optional<ClientMessage> decode(const WebSocket::Message& message, const ConnectedDevice& client) {
    if (!message.isText()) {
        auto frame = TerminalFrame::decode(message.data);
        if (!frame)
            return std::nullopt;
        return ClientMessage{ClientMessage::TerminalInput{frame->session, std::move(frame->data)}};
    }
    auto decoded = ClientMessage::decode(message.data);
    if (!decoded) {
        client.send({ServerMessage::Error{std::string(DeviceEndpoint::undecodable)}});
        return std::nullopt;
    }
    return std::move(*decoded);
}

// Why the node let the device go, for its log; nothing when the device left, or when whoever closed the
// connection here logged it already.
std::optional<std::string_view> decidedEnd(std::optional<WebSocket::End> end) {
    switch (end.value_or(WebSocket::End::peerLeft)) {
    case WebSocket::End::stalled:
        return "보낸 것을 제한 시간 동안 하나도 받지 않았어요";
    case WebSocket::End::overflowed:
        return "읽지 않은 메시지가 한도를 넘었어요";
    case WebSocket::End::deadlineMissed:
        return "제한 시간 안에 인증하지 않았어요";
    case WebSocket::End::oversized:
        return "너무 큰 메시지를 보냈어요";
    case WebSocket::End::malformed:
        return "읽을 수 없는 프레임을 보냈어요";
    case WebSocket::End::peerLeft:
    case WebSocket::End::closedHere:
        break;
    }
    return std::nullopt;
}

// Counts the connection's place under what the device proves itself with; false when that holds its share of
// places already. A token that the node does not take counts nowhere: the node refuses it. A device whose
// first message was its `auth` was counted before it had a thread (see DeviceEndpoint::proofIn).
bool provedWithinShare(const Node& node, HTTPConnection& connection, const ConnectedDevice& client,
                       std::string_view token) {
    return !node.deviceOf(client.peer(), token) || connection.prove(Gateway::proofOf(token, client.peer()));
}

Task<void> enter(std::shared_ptr<Node> node, std::shared_ptr<ConnectedDevice> client) {
    node->connect(std::move(client));
    co_return;
}

Task<void> leave(std::shared_ptr<Node> node, std::shared_ptr<ConnectedDevice> client) {
    node->disconnect(std::move(client));
    co_return;
}

} // namespace

std::optional<HTTPServerOwner::MessageProof>
DeviceEndpoint::proofIn(const Node& node, const HTTPServerRequest& request, const WebSocketMessage& first) {
    const std::optional<std::string> token = Gateway::authToken(first);
    if (!token)
        return std::nullopt;
    const std::optional<MeshPeer> peer = node.net->mark().peer(request.headers);
    if (!node.deviceOf(peer, *token))
        return std::nullopt;
    // The same words for every device, encoded once.
    static const std::string overShare =
        ServerMessage{ServerMessage::Error{std::string(Gateway::placesTaken)}}.encoded();
    return HTTPServerOwner::MessageProof{Gateway::proofOf(*token, peer), overShare};
}

void DeviceEndpoint::serve(const std::shared_ptr<Node>& node,
                           const std::shared_ptr<HTTPConnection>& connection,
                           const HTTPServerRequest& request) {
    // A device that asks for another machine of the device network is carried there.
    if (const auto machine = request.query.find("machine"); machine != request.query.end()) {
        Gateway(node->pairing, node->net->hub(), node->net->mark())
            .relayScreen(connection, request, machine->second, node->net->mark().peer(request.headers));
        return;
    }
    const std::shared_ptr<WebSocket> socket = WebSocket::accept(connection, request);
    if (!socket)
        return;
    // Until the device proves itself its place may go to a newcomer, as a stranger's would.
    connection->awaitProof();
    socket->limitMessages(unauthenticatedMessageLimit);
    socket->setReceiveDeadline(WebSocket::Clock::now() + authenticationDeadline);
    socket->limitQueue(unauthenticatedQueueLimit);

    // A device relayed from another machine comes with the mesh helper's mark, which names that machine.
    std::optional<MeshPeer> peer = node->net->mark().peer(request.headers);
    const auto client =
        std::make_shared<ConnectedDevice>(std::make_shared<WebSocketDevice>(socket), std::move(peer));
    blocking(node->executor, enter(node, client));

    bool authenticated = false;
    while (auto message = socket->receive()) {
        auto decoded = decode(*message, *client);
        if (!decoded)
            continue;
        const auto* proving = authenticated ? nullptr : std::get_if<ClientMessage::Auth>(&decoded->kind);
        // Past its token's share of places the device is told why and let go before the node authenticates
        // it: a tab that reconnects in a loop must not make the node build its whole state each time, and
        // nothing it sent after its `auth` is read. The admission report logs it.
        if (proving && !provedWithinShare(*node, *connection, *client, proving->token)) {
            client->send({ServerMessage::Error{std::string(Gateway::placesTaken)}});
            socket->close();
            break;
        }
        // A good token is answered at once with the node's whole state, far more than a stranger may
        // leave unread. Nothing else of this device's is read meanwhile, so no stranger's pongs can
        // pile up while the limit is lifted.
        if (proving)
            socket->limitQueue(std::nullopt);
        try {
            blocking(node->executor, node->receive(std::move(*decoded), client));
        } catch (const std::exception& failure) {
            NodeLog::error(std::string("기기 메시지를 처리하지 못했어요: ") + failure.what());
        }
        if (!authenticated && client->isAuthenticated()) {
            authenticated = true;
            socket->limitMessages(WebSocketCodec::maxPayload);
            socket->setReceiveDeadline(std::nullopt);
        } else if (proving) {
            socket->limitQueue(unauthenticatedQueueLimit);
        }
    }

    if (const auto why = decidedEnd(socket->end()))
        client->close(*why);
    blocking(node->executor, leave(node, client));
}

} // namespace vantle
