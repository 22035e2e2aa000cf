#include "Platform/Blocking.h"
#include "Platform/SocketError.h"
#include "Platform/ThreadExecutor.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Support/Eventually.h"
#include "VantleNodeKit/Net/Ports/TunnelPeers.h"
#include "VantleNodeKit/Node/NodeFixture.h"
#include "VantleNodeKit/Node/Server/DeviceEndpoint.h"
#include "VantleNodeKit/Node/Server/NodeServer.h"
#include "VantleNodeKit/Transport/WebSocket.h"
#include "Wire/TerminalFrame.h"

#include <sys/socket.h>
#include <thread>

namespace vantle::DeviceEndpointTests {

namespace {

using namespace std::chrono_literals;

using test::eventually;

// A started node behind its HTTP front, on its own thread, with one listed session whose terminal
// shows what it is sent.
struct Endpoint {
    test::TemporaryFolder folder;
    ThreadExecutor executor;
    std::shared_ptr<NodeServer> server;
    std::shared_ptr<SessionHost> host;
    std::uint16_t port = 0;
    std::vector<std::shared_ptr<WebSocket>> sockets;

    template <class Make>
    auto onNode(Make make) {
        return blocking(executor, make(server->node()));
    }
    Endpoint() {
        NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
        std::filesystem::create_directories(paths.dataDirectory);
        std::filesystem::create_directories(paths.settingsDirectory);
        std::filesystem::create_directories(folder / "project");
        Node::Configuration configuration;
        // A path that names nothing keeps the machine's own claude out of the session.
        configuration.claudePath = (folder / "no-claude").string();
        auto node = Node::create(executor, paths, configuration).value();
        server = std::make_shared<NodeServer>(node, std::string(64, 'a'), std::nullopt);
        port = server->start("127.0.0.1", 0);
        const WorkspaceSession session{UUID::random(), UUID::random(), std::nullopt};
        const WorkspaceList list{WorkspaceList::currentVersion,
                                 {{UUID::random(), "project", (folder / "project").string(), {session}}}};
        host = onNode([list,
                       id = session.id](std::shared_ptr<Node> node) -> Task<std::shared_ptr<SessionHost>> {
            node->importWorkspaces(list);
            auto host = node->host(id);
            auto process = PTYProcess::create(80, 24);
            process->onOutput = [fanout = host->fanout](std::string_view bytes) { fanout->output(bytes); };
            host->attach(process, Node::Clock::now());
            process->start("/bin/cat", {}, {}, "/");
            co_return host;
        });
    }
    // The connection threads of devices that are still connected must be done with the node before
    // its executor goes.
    ~Endpoint() {
        for (const auto& socket : sockets)
            socket->close();
        eventually([this] { return clientCount() == 0; });
        server->stop();
    }

    std::size_t clientCount() {
        return onNode(
            [](std::shared_ptr<Node> node) -> Task<std::size_t> { co_return node->connectedDeviceCount(); });
    }
    std::shared_ptr<WebSocket> connect() { return WebSocket::connect("127.0.0.1", port, "/ws", {}, 10); }
    std::string token() {
        return server->node()->pairing.pair(server->node()->pairing.issueCode(), "폰").value().token;
    }
};

ServerMessage next(WebSocket& socket) {
    for (;;) {
        const auto message = socket.receive();
        if (!message)
            throw std::runtime_error("the node closed the connection");
        if (message->isText())
            return ServerMessage::decode(message->data).value();
    }
}

} // namespace

TEST(DeviceEndpoint, HandsEveryMessageOnInOrderAndForgetsTheDeviceWhenItLeaves) {
    Endpoint endpoint;
    const auto socket = endpoint.connect();
    socket->sendText("{\"type\":");
    EXPECT_EQ(next(*socket).type(), "error");
    socket->sendText(ClientMessage{ClientMessage::Auth{endpoint.token()}}.encoded());
    EXPECT_EQ(next(*socket).type(), "hello");
    EXPECT_EQ(next(*socket).type(), "state");

    socket->sendText(ClientMessage{ClientMessage::TerminalAttach{endpoint.host->id}}.encoded());
    // Too short a frame is dropped; one of exactly the id is input with no bytes.
    socket->sendBinary(std::string(10, 'x'));
    socket->sendBinary(TerminalFrame::encode(endpoint.host->id, ""));
    socket->sendBinary(TerminalFrame::encode(endpoint.host->id, "ping\r"));
    std::string output;
    while (output.find("ping\r\nping") == std::string::npos) {
        const auto message = socket->receive();
        ASSERT_TRUE(message);
        if (!message->isText())
            output += TerminalFrame::decode(message->data).value().data;
    }
    EXPECT_EQ(endpoint.clientCount(), 1u);

    socket->close();
    EXPECT_TRUE(eventually([&] { return endpoint.clientCount() == 0; }));
    EXPECT_TRUE(endpoint.host->fanout->attached().empty());
}

TEST(DeviceEndpoint, ADeviceMaySendOnlySmallMessagesUntilItHasAuthenticated) {
    test::CapturedLog log;
    Endpoint endpoint;
    const auto stranger = endpoint.connect();
    stranger->sendText(std::string(DeviceEndpoint::unauthenticatedMessageLimit + 1, ' '));
    EXPECT_FALSE(stranger->receive());
    EXPECT_TRUE(eventually([&] {
        return log.text().find(" INFO 기기 연결을 끊었어요 (인증 전 기기): 너무 큰 메시지를 보냈어요\n") !=
               std::string::npos;
    })) << log.text();

    const auto device = endpoint.connect();
    device->sendText(ClientMessage{ClientMessage::Auth{endpoint.token()}}.encoded());
    for (const char* greeting : {"hello", "state", "net", "ports"})
        EXPECT_EQ(next(*device).type(), greeting);
    // A prompt may be long once the device is known; JSON white space makes one here.
    device->sendText(std::string(DeviceEndpoint::unauthenticatedMessageLimit, ' ') + "{\"type\":\"ping\"}");
    EXPECT_EQ(next(*device).type(), "pong");
}

// Anyone on the network can open the socket: one that pings and never reads is let go after a few pongs,
// long before it could hold the backlog a device may have.
TEST(DeviceEndpoint, AStrangerThatPingsAndNeverReadsIsLetGoSoon) {
    Endpoint endpoint;
    const auto stranger = Socket::connect("127.0.0.1", endpoint.port);
    const int small = 64 * 1024;
    ::setsockopt(descriptorOf(stranger->handle()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    stranger->write("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    constexpr std::size_t payload = 60 * 1024;
    constexpr std::size_t pings = 300; // 18 MB of pongs asked for
    const std::string ping = WebSocketCodec::encode(WebSocketCodec::Opcode::ping, std::string(payload, 'p'),
                                                    true, WebSocketCodec::Mask{1, 2, 3, 4});
    std::size_t received = 0;
    try {
        for (std::size_t i = 0; i < pings; ++i)
            stranger->write(ping);
        while (stranger->waitReadable(30)) {
            const auto bytes = stranger->read(65536);
            if (!bytes)
                break;
            received += bytes->size();
        }
    } catch (const SocketError&) {
        // The node has let go.
    }
    EXPECT_LT(received, pings * payload / 2);
}

// A device that stops reading in the middle of a flood of terminal output is let go once it has taken
// nothing for the send time limit, and the log names it and says why. Its own connection never reads,
// while the flood comes straight from the terminal's fan-out, bounded in size and time.
TEST(DeviceEndpoint, ADeviceThatStopsReadingIsLetGoAndTheLogSaysSo) {
    test::CapturedLog log;
    Endpoint endpoint;
    const auto device = endpoint.connect();
    device->sendText(ClientMessage{ClientMessage::Auth{endpoint.token()}}.encoded());
    for (const char* greeting : {"hello", "state", "net", "ports"})
        EXPECT_EQ(next(*device).type(), greeting);
    device->sendText(ClientMessage{ClientMessage::TerminalAttach{endpoint.host->id}}.encoded());
    ASSERT_TRUE(eventually([&] { return endpoint.host->fanout->attached().size() == 1; }));

    const std::string line =
        " INFO 기기 연결을 끊었어요 (폰): 보낸 것을 제한 시간 동안 하나도 받지 않았어요\n";
    const std::string chunk(64 * 1024, 'x');
    const auto started = std::chrono::steady_clock::now();
    for (int sent = 0; sent < 6000 && log.text().find(line) == std::string::npos; ++sent) { // 390 MB at most
        endpoint.host->fanout->output(chunk);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
    // Not before it had the whole send time limit to take something.
    EXPECT_GE(std::chrono::steady_clock::now() - started, Socket::sendStallLimit);
    EXPECT_TRUE(eventually([&] { return endpoint.clientCount() == 0; }));
}

// A device whose token holds its share of places already is told why and let go before the node
// authenticates it: it hears no hello, and nothing it sent after its auth is done; the log counts it.
TEST(DeviceEndpoint, ADevicePastItsTokensShareIsLetGoBeforeItIsAuthenticated) {
    test::CapturedLog log;
    Endpoint endpoint;
    const std::string auth = ClientMessage{ClientMessage::Auth{endpoint.token()}}.encoded();
    const std::string name = endpoint.server->node()->identity().name;
    for (std::size_t tab = 0; tab < HTTPServer::Limits{}.placesPerProof; ++tab) {
        endpoint.sockets.push_back(endpoint.connect());
        endpoint.sockets.back()->sendText(auth);
        ASSERT_EQ(next(*endpoint.sockets.back()).type(), "hello") << tab;
    }

    const auto late = endpoint.connect();
    late->sendText(auth);
    late->sendText(ClientMessage{ClientMessage::RenameNode{"다른 이름"}}.encoded());
    const ServerMessage told = next(*late);
    ASSERT_EQ(told.type(), "error");
    EXPECT_EQ(std::get<ServerMessage::Error>(told.kind).message, Gateway::placesTaken);
    EXPECT_THROW(next(*late), std::runtime_error); // closed
    EXPECT_EQ(endpoint.server->node()->identity().name, name);
    EXPECT_TRUE(eventually([&] {
        return log.text().find("한 기기의 연결이 너무 많음 1개") != std::string::npos;
    })) << log.text();
}

} // namespace vantle::DeviceEndpointTests
