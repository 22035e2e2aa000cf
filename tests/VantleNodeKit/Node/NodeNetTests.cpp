/*
 * Checks how a node treats devices that reach it directly and those that come through the mesh.
 * One test runs a fake helper process and follows which devices hear network states, one sends a
 * network command to the plain fixture's node, and one sends HTTP requests to a real server with
 * and without the run's mark. The first two step a manual executor by hand. The helper lives in
 * real time, so waiting for it means running the executor again and again until a condition holds.
 */
#include "NodeFixture.h"
#include "Platform/Hex.h"
#include "Platform/ThreadExecutor.h"
#include "Support/Eventually.h"
#include "Support/TestsPath.h"
#include "VantleNodeKit/Node/Server/NodeServer.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ranges>
#include <thread>

namespace vantle::NodeNetTests {

namespace {

using namespace std::chrono_literals;
using test::Device;
using M = ClientMessage;

// A node on a manual executor whose device network is the fake mesh helper, joined as "kim-pc.mesh".
// The supervisor shares the node's executor; the helper runs in real time, so every wait gives it some.
struct MemberNode {
    // The order of these members matters: the node's pointer is released first, while the executor
    // and folder it was given still exist.
    test::TemporaryFolder folder;
    ManualExecutor executor;
    std::shared_ptr<Node> node;

    MemberNode() {
        NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
        std::filesystem::create_directories(paths.dataDirectory / "net");
        std::filesystem::create_directories(paths.settingsDirectory);
        std::ofstream(paths.dataDirectory / "net" / "control.json")
            << R"({"controlURL":"http://127.0.0.1:9"})";
        const nlohmann::json ready = {
            {"event", "ready"}, {"local", "127.0.0.1:9"}, {"hostname", "kim-pc.mesh"}};
        // An array of two steps: write the ready event as one line, then wait for input.
        const nlohmann::json script = {{{"out", ready.dump() + "\n"}}, {{"waitInput", true}}};
        Node::Configuration configuration;
        configuration.netHelperPath = test::testsPath("fakes/mesh-helper");
        configuration.environment = {{"HOME", folder.path().string()}, {"MESH_HELPER_SCRIPT", script.dump()}};
        node = Node::create(executor, paths, configuration).value();
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor or destructor.
        EXPECT_TRUE(finish(node->start(7780))) << "start did not return";
    }
    // A ticker left sleeping would keep its frame past the executor.
    ~MemberNode() {
        EXPECT_TRUE(finish(node->stop())) << "stop did not return";
        executor.advance(1s);
    }

    // Runs the node's executor until `done` holds; false after 30 s.
    template <class Done>
    bool settle(Done done) {
        // Runs the work that is ready without moving virtual time, so waiting here does not wake
        // tasks that sleep on the executor.
        return test::eventually(done, [this] { executor.runUntilIdle(); });
    }
    // Spawns the task and waits for its flag. The flag is shared because the task may outlast this
    // call: if `settle` gives up, a flag on the stack would be gone when the coroutine sets it.
    bool finish(Task<void> task) {
        auto done = std::make_shared<bool>(false);
        // Captures nothing and takes both values as parameters. A coroutine keeps its parameters
        // in its own frame, while captures would stay in this lambda object, which ends with the
        // function.
        auto finishing = [](Task<void> inner, std::shared_ptr<bool> flag) -> Task<void> {
            co_await std::move(inner);
            *flag = true;
        };
        spawn(executor, finishing(std::move(task), done));
        return settle([&] { return *done; });
    }

    // Connects a device and authenticates it. Without a peer it is a direct device and pairs with
    // a fresh code for its token; with a peer it counts as relayed and sends an empty token.
    Device authenticated(std::optional<MeshPeer> peer = std::nullopt) {
        Device device(std::move(peer));
        node->connect(device.client);
        const std::string token =
            device.client->peer() ? "" : node->pairing.pair(node->pairing.issueCode(), "폰").value().token;
        EXPECT_TRUE(finish(node->receive({M::Auth{token}}, device.client)));
        return device;
    }
};

// The network states a device was sent, in order.
std::vector<WireNet> netStates(const Device& device) {
    std::vector<WireNet> states;
    for (const ServerMessage& message : device.received()) {
        if (const auto* net = std::get_if<ServerMessage::Net>(&message.kind))
            states.push_back(net->net);
    }
    return states;
}

// Looks at the last state alone, since other phases may have been sent before the node joined.
bool hasJoined(const Device& device) {
    const auto states = netStates(device);
    return !states.empty() && states.back().phase == WireNet::Phase::joined &&
           states.back().name == std::optional<std::string>("kim-pc.mesh");
}

} // namespace

TEST(NodeNet, DirectDevicesFollowTheNetworkStateFromAuthenticationUntilTheyLeave) {
    MemberNode member;
    Device direct = member.authenticated();
    Device relayed = member.authenticated(MeshPeer{"n2", "desk"});
    ASSERT_TRUE(member.settle([&] { return hasJoined(direct); }));
    const std::vector<std::string> greeting = {"hello", "state", "net", "ports"};
    // Compares just the first four types, as further network states may follow. Fewer than four
    // messages would fail too, because the lengths would differ.
    EXPECT_TRUE(std::ranges::equal(greeting, direct.types() | std::views::take(greeting.size())))
        << "the network state it subscribed to comes after the greeting";
    EXPECT_TRUE(netStates(relayed).empty());

    // A device that has left hears nothing more; one still there shows the delivery went out.
    member.node->disconnect(direct.client);
    const std::size_t heardBefore = netStates(direct).size();
    Device later = member.authenticated();
    ASSERT_TRUE(member.settle([&] { return hasJoined(later); }));
    member.node->net->hub().publish(WireNet::off());
    // Taking the last state is sound here, because the wait for joining has already shown that the
    // list is not empty.
    ASSERT_TRUE(member.settle([&] { return netStates(later).back().phase == WireNet::Phase::off; }));
    EXPECT_EQ(netStates(direct).size(), heardBefore);
    EXPECT_TRUE(netStates(relayed).empty());
}

TEST(NodeNet, ADirectDevicesCommandIsAnsweredWhenTheSupervisorIsDone) {
    test::NodeFixture fixture;
    Device device;
    fixture.node->connect(device.client);
    fixture.run(fixture.node->receive(
        {M::Auth{fixture.node->pairing.pair(fixture.node->pairing.issueCode(), "폰").value().token}},
        device.client));
    // Counted after authentication, so the greeting is left out and `answers` holds only what the
    // command brought.
    const std::size_t greeted = device.count();
    fixture.run(fixture.node->receive({M::Net{NetCommand{NetCommand::Invite{}}}}, device.client));
    // Lets work the command left queued finish before the answers are read. The one answer
    // expected is a refusal saying that invite codes are made on the control PC, which this device
    // is not.
    fixture.executor.runUntilIdle();
    const auto answers = device.received(greeted);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::get<ServerMessage::Error>(answers[0].kind).message,
              "이 기기는 제어 PC가 아니에요. 초대 코드는 제어 PC에서 만들어요.");
}

TEST(NodeNet, RequestsCarryingThisRunsMeshMarkCountAsRelayed) {
    test::TemporaryFolder folder;
    // The HTTP client blocks the test's thread until a reply arrives, so the node needs an
    // executor that runs without being stepped from here.
    ThreadExecutor executor;
    NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
    std::filesystem::create_directories(paths.dataDirectory);
    std::filesystem::create_directories(paths.settingsDirectory);
    std::ofstream(folder / "note.txt") << "hello";
    Node::Configuration configuration;
    configuration.fileRoots = {folder.path().string()};
    const std::string adminSecret(64, 'a');
    auto server = std::make_shared<NodeServer>(Node::create(executor, paths, configuration).value(),
                                               adminSecret, std::nullopt);
    // Port 0 lets the system pick a free port; the one it picked is returned and used for the
    // requests.
    const std::uint16_t port = server->start("127.0.0.1", 0);
    const std::string mark = server->node()->net->mark().secret();

    struct Case {
        const char* name;
        std::string target;
        HTTPClient::RequestHeaders headers;
        int status;
    };
    // Encoded as a device sends it: a Windows path's backslashes may not stand in a URL as they are.
    const std::string file =
        "/api/files/content?path=" + Hex::percentEncoded((folder / "note.txt").string(), Hex::isASCIIAlphanumeric);
    // The mark works in opposite ways on the two routes. For a file it turns 401 into 200; for the
    // admin route it turns 200 into 403 although the secret is the same, so a valid secret does
    // not outweigh it.
    const Case cases[] = {
        // Relayed file requests were vouched for by the mesh helper and need no device token.
        {"file, marked", file, {{"X-Vantle-Mesh", mark}}, 200},
        {"file, wrong mark", file, {{"X-Vantle-Mesh", std::string(64, '0')}}, 401},
        {"file, unmarked", file, {}, 401},
        // Another machine's request never counts as the local administrator's.
        {"admin, direct", "/api/admin/sessions", {{"X-Vantle-Admin", adminSecret}}, 200},
        {"admin, marked",
         "/api/admin/sessions",
         {{"X-Vantle-Admin", adminSecret}, {"X-Vantle-Mesh", mark}},
         403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTTPClient::send("127.0.0.1", port, "GET", c.target, c.headers, {}, 10).status, c.status);
    }
    server->stop();
}

} // namespace vantle::NodeNetTests
