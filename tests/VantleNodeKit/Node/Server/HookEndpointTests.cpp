/*
 * Checks the hook endpoint over real loopback sockets: raw HTTP requests go in, and both the reply
 * bytes and the node's own state are examined. Each test builds an Endpoint, which starts a node
 * and a listener that passes its requests to HookEndpoint::serve. A test then posts on a fresh
 * socket, looks into or answers through the node with onNode, and reads the reply until the
 * connection closes. Sending and reading are separate steps, so a test can act while a permission
 * request is still held.
 */
#include "Core/HookResponse.h"
#include "Platform/Blocking.h"
#include "Platform/Socket.h"
#include "Platform/ThreadExecutor.h"
#include "Support/Eventually.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/NodeFixture.h"
#include "VantleNodeKit/Node/Server/HookEndpoint.h"
#include "VantleNodeKit/Transport/HTTPServer.h"
#include "VantleNodeKit/Transport/TestOwner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace vantle::HookEndpointTests {
namespace {

using namespace std::chrono_literals;

// The hook endpoint behind a real listener, in front of a node with one listed session; a permission
// request is held for `limit`.
struct Endpoint {
    // Members are destroyed in reverse order, so the server and its owner go before the node, and
    // the node before the executor and folder it was created with.
    test::TemporaryFolder folder;
    ThreadExecutor executor;
    std::shared_ptr<Node> node;
    std::shared_ptr<TestOwner> owner;
    std::unique_ptr<HTTPServer> server;
    std::uint16_t port = 0;
    UUID session;

    template <class F>
    auto onNode(F read) {
        using Result = std::invoke_result_t<F&, Node&>;
        // The lambda captures nothing: node and read are parameters, so the coroutine frame keeps
        // its own copies after this lambda object is gone.
        auto run = [](std::shared_ptr<Node> node, F read) -> Task<Result> { co_return read(*node); };
        return blocking(executor, run(node, std::move(read)));
    }
    explicit Endpoint(std::chrono::milliseconds limit) {
        NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
        // The directories are made before the node is created and before the project folder is
        // added as a workspace.
        std::filesystem::create_directories(paths.dataDirectory);
        std::filesystem::create_directories(folder / "project");
        node = Node::create(executor, paths, {}).value();
        auto add = [](std::shared_ptr<Node> node, std::string folder) -> Task<void> {
            node->addWorkspace(folder,
                               std::make_shared<ConnectedDevice>(std::make_shared<test::RecordingSink>()));
            co_return;
        };
        blocking(executor, add(node, (folder / "project").string()));
        // Adding the workspace has to finish first, because at(0) throws if the node lists no
        // workspace or no session.
        session = onNode([](Node& node) { return node.makeState().workspaces.at(0).sessions.at(0).id; });
        // The handler keeps a pointer to this Endpoint and reads node through it on every request,
        // so an Endpoint must stay where it was built.
        owner = std::make_shared<TestOwner>([this, limit](const std::shared_ptr<HTTPConnection>& connection,
                                                          const HTTPServer::Request& request) {
            HookEndpoint::serve(node, connection, request, limit);
        });
        // Port 0 lets the system choose a free port; start returns the one chosen, which send then
        // connects to.
        server = std::make_unique<HTTPServer>("127.0.0.1", 0, owner);
        port = server->start();
    }
    // The listener stops before the node does, while the node and executor its handler relies on
    // still exist.
    ~Endpoint() {
        server->stop();
        blocking(executor, node->stop());
    }

    std::size_t pending() {
        const UUID id = session;
        return onNode([id](Node& node) { return node.host(id)->core.permissions.size(); });
    }
    // A request on a connection of its own.
    std::shared_ptr<Socket> send(const std::string& method, const std::string& target,
                                 const std::string& token, const std::string& body) {
        // Returns without reading a reply, leaving the caller to wait, hang up or read.
        // Content-Length is the body's size in bytes.
        auto socket = Socket::connect("127.0.0.1", port);
        socket->write(method + " " + target + " HTTP/1.1\r\nHost: x\r\nX-Vantle-Token: " + token +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body);
        return socket;
    }
    // A post as claude sends it.
    std::shared_ptr<Socket> post(const std::string& kind, const nlohmann::json& body,
                                 const std::string& token) {
        return send("POST", "/" + kind + "/" + session.lower(), token, body.dump());
    }
    nlohmann::json permissionRequest() const {
        // This id is random and differs from the session in the path; the tests still find the
        // request under the path's session.
        return {{"session_id", UUID::random().lower()},
                {"hook_event_name", "PermissionRequest"},
                {"tool_name", "Bash"},
                {"tool_input", {{"command", "ls"}}}};
    }
};

std::string readUntilClosed(Socket& socket) {
    std::string bytes;
    // Ends when the peer closes or when a wait passes with nothing to read, so a reply may come
    // back partial or empty.
    while (socket.waitReadable(30)) {
        const auto chunk = socket.read(65536);
        if (!chunk)
            break;
        bytes += *chunk;
    }
    return bytes;
}

TEST(HookEndpoint, ADeviceAnswerIsTheReplyToTheHeldRequest) {
    // The limit is far longer than the test needs, so the device's answer ends the wait and not
    // the timeout.
    Endpoint endpoint(630s);
    const auto claude = endpoint.post("hook", endpoint.permissionRequest(), endpoint.node->hookToken);
    // post returns once the bytes are written, perhaps before the node holds the request; without
    // this wait, at(0) below could throw.
    ASSERT_TRUE(test::eventually([&] { return endpoint.pending() == 1; }));
    const UUID id = endpoint.session;
    endpoint.onNode([id](Node& node) {
        const UUID request = node.host(id)->core.permissions.at(0).id;
        node.answer(request, id, {ClientMessage::Decision::Kind::allow});
        return 0;
    });
    const std::string reply = readUntilClosed(*claude);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_TRUE(reply.ends_with(HookResponse::permission({PermissionDecision::Allow{}}))) << reply;
}

TEST(HookEndpoint, AHangUpOrTheEndOfTheWaitDropsTheRequest) {
    {
        SCOPED_TRACE("claude hangs up");
        Endpoint endpoint(630s);
        auto claude = endpoint.post("hook", endpoint.permissionRequest(), endpoint.node->hookToken);
        // The request must be seen as held first, or the later check for 0 could pass before it
        // had even arrived.
        ASSERT_TRUE(test::eventually([&] { return endpoint.pending() == 1; }));
        claude->close();
        EXPECT_TRUE(test::eventually([&] { return endpoint.pending() == 0; }));
    }
    {
        SCOPED_TRACE("nobody answers");
        Endpoint endpoint(300ms);
        const auto claude = endpoint.post("hook", endpoint.permissionRequest(), endpoint.node->hookToken);
        const std::string reply = readUntilClosed(*claude);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
        // Nothing follows the blank line after the headers: a wait that runs out is answered 200
        // with an empty body, so no decision is given.
        EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << reply;
        // The devices no longer show a request that claude stopped waiting for.
        EXPECT_EQ(endpoint.pending(), 0u);
    }
}

TEST(HookEndpoint, AReportIsAnsweredOnceTheNodeHasTakenIt) {
    Endpoint endpoint(630s);
    const auto wrong = endpoint.post("statusline", nlohmann::json::object(), "wrong");
    EXPECT_TRUE(readUntilClosed(*wrong).starts_with("HTTP/1.1 401"));
    const UUID id = endpoint.session;
    const auto hasStatus = [&] {
        return endpoint.onNode([id](Node& node) { return node.host(id)->core.status.has_value(); });
    };
    // The post with the wrong token left no status behind, so the one found below comes from the
    // accepted post.
    EXPECT_FALSE(hasStatus());

    const auto claude = endpoint.post("statusline", {{"session_name", "n"}}, endpoint.node->hookToken);
    EXPECT_TRUE(readUntilClosed(*claude).starts_with("HTTP/1.1 200"));
    // Checked once, without polling: the status must already be stored when the reply has been
    // read.
    EXPECT_TRUE(hasStatus());
}

TEST(HookEndpoint, AnswersEachRefusalWithItsStatus) {
    Endpoint endpoint(630s);
    const std::string hook = "/hook/" + endpoint.session.lower(), token = endpoint.node->hookToken;
    // A notification is not held for a device's answer, so the accepted row gets its reply at once
    // despite the long limit.
    const std::string body = R"({"session_id":"s1","hook_event_name":"Notification","message":"m"})";
    struct Case {
        const char* name;
        std::string method, target, token, body;
        const char* status;
    };
    // Rows with two faults fix the order of the checks: GET with a wrong token gives 405, so
    // method precedes token, and a wrong token on /nowhere gives 401, so token precedes route.
    for (const Case& c :
         {Case{"taken", "POST", hook, token, body, "200"},
          Case{"method in lower case", "post", hook, token, body, "405"},
          Case{"method before token", "GET", hook, "wrong", body, "405"},
          Case{"wrong token", "POST", hook, "wrong", body, "401"},
          Case{"token before route", "POST", "/nowhere", "wrong", body, "401"},
          Case{"unknown route", "POST", "/hooks/" + endpoint.session.lower(), token, body, "404"},
          Case{"unreadable body", "POST", hook, token, "[1]", "400"}}) {
        SCOPED_TRACE(c.name);
        const std::string reply = readUntilClosed(*endpoint.send(c.method, c.target, c.token, c.body));
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + std::string(c.status))) << reply;
    }
}

} // namespace
} // namespace vantle::HookEndpointTests
