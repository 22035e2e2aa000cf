/*
 * Exercises the admin routes, mostly over real HTTP: AdminFront starts a server on loopback, its
 * admin method sends a request with the secret in a header, and the test checks status and body.
 * The peer and relay test calls AdminAPI directly instead, because a loopback client cannot pose
 * as another address. Many tests are tables of cases run against one node, so a refused case must
 * leave no trace that later checks would see. Refusals are compared as exact text, since that text
 * is what the caller gets.
 */
#include "Platform/JSONText.h"
#include "Platform/ThreadExecutor.h"
#include "Platform/UTF8Path.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/Server/AdminAPI.h"
#include "VantleNodeKit/Node/Server/NodeServer.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

#include <gtest/gtest.h>

namespace vantle::AdminAPITests {

namespace {

// Given to the server and used as the default key of a request, so a call that names no key is
// authorised.
const std::string secret(64, 'a');

// A started node behind its HTTP front on a free loopback port.
struct AdminFront {
    // Members are destroyed in reverse order, so the server goes before the executor it runs on
    // and the folder it stores in.
    test::TemporaryFolder folder;
    ThreadExecutor executor;
    std::shared_ptr<NodeServer> server;
    std::uint16_t port = 0;

    AdminFront() {
        NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
        // The data and settings folders are made before the node is created; the projects folder
        // is left absent.
        std::filesystem::create_directories(paths.dataDirectory);
        std::filesystem::create_directories(paths.settingsDirectory);
        server =
            std::make_shared<NodeServer>(Node::create(executor, paths, {}).value(), secret, std::nullopt);
        // Port 0 lets the system pick a free port, and start returns the one it got, which
        // requests then use.
        port = server->start("127.0.0.1", 0);
    }
    ~AdminFront() { server->stop(); }

    HTTPClient::Response admin(const std::string& method, const std::string& target,
                               std::string_view body = {}, const std::string& key = secret) {
        return HTTPClient::send("127.0.0.1", port, method, target, {{"X-Vantle-Admin", key}}, body, 10);
    }
    Node& node() { return *server->node(); }
};

// A missing content type or a body that does not parse throws, which fails the calling test at
// once; a wrong content type is only recorded.
nlohmann::json json(const HTTPClient::Response& response) {
    EXPECT_EQ(response.headers.at("content-type"), "application/json");
    return JSONText::parse(response.body).value();
}

} // namespace

TEST(AdminAPI, AnswersOnlyItsOwnRoutesAndOnlyToTheSecretsHolder) {
    AdminFront front;
    struct Case {
        const char* method;
        const char* target;
        std::string key;
        int status;
    };
    // The route is looked up before the key is checked: GET on pair-code with a wrong key is 404,
    // while POST on net/join with an empty key is 403. The key of secret plus "a" has 65
    // characters and shows that a matching beginning is not enough.
    const std::vector<Case> cases{
        {"POST", "/api/admin/pair-code", "wrong", 403},
        {"GET", "/api/admin/sessions", "", 403},
        {"POST", "/api/admin/rename", secret + "a", 403},
        {"POST", "/api/admin/app-token", std::string(64, 'b'), 403},
        // Unknown routes, wrong methods and routes of parts not in this node: unknown to everyone.
        {"GET", "/api/admin/pair-code", "wrong", 404},
        {"POST", "/api/admin/sessions", secret, 404},
        {"POST", "/api/admin/sessions/x", secret, 404},
        {"POST", "/api/admin/net/leave", secret, 404},
        {"GET", "/api/admin/net/join", secret, 404},
        {"POST", "/api/admin/net/join", "", 403},
        {"GET", "/api/admin/import", secret, 404},
        {"GET", "/api/admin/ports/a/b", secret, 404},
        {"POST", "/api/admin", secret, 404},
        {"GET", "/api/admin/sessions", secret, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.key);
        const auto answer = front.admin(c.method, c.target, {}, c.key);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(answer.body, "권한이 없어요");
        }
        if (c.status == 404) {
            EXPECT_EQ(answer.body, "없는 API예요");
        }
    }
    // Empty path segments are dropped, so the doubled and trailing slashes still lead to the
    // sessions route.
    EXPECT_EQ(json(front.admin("GET", "/api//admin/sessions/")), (nlohmann::json{{"running", 0}}));
}

TEST(AdminAPI, RefusesPeersOffThisMachineAndRequestsRelayedFromAnother) {
    test::TemporaryFolder folder;
    ThreadExecutor executor;
    NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
    std::filesystem::create_directories(paths.dataDirectory);
    const auto node = Node::create(executor, paths, {}).value();
    const MeshMark mark{std::string(64, 'm')};
    // Takes the address of the mark, which is declared first and so outlives the API object.
    const AdminAPI api(node, secret, &mark);

    struct Case {
        const char* peer;
        bool relayed;
        const char* route;
        int status;
    };
    const std::vector<Case> cases{
        {"192.168.0.7", false, "sessions", 403},
        {"10.127.0.1", false, "pair-code", 403},
        {"127.0.0.1", true, "sessions", 403},
        {"127.0.0.1", true, "app-token", 403},
        // A pairing code may be fetched for this PC from another machine of the network.
        {"127.0.0.1", true, "pair-code", 200},
        {"127.0.0.1", false, "sessions", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " " + c.route + (c.relayed ? " relayed" : ""));
        // Each route gets the method it accepts; with the wrong one, a 404 would hide the refusal
        // being tested.
        HTTPServerRequest request{.method = std::string_view(c.route) == "sessions" ? "GET" : "POST",
                                  .path = std::string("/api/admin/") + c.route};
        // The right secret goes with every case, so a 403 here must come from the peer or the
        // relay mark.
        request.headers.emplace("x-vantle-admin", secret);
        if (c.relayed)
            request.headers.emplace("x-vantle-mesh", mark.secret());
        // The path split without its leading "api", in the form the API matches routes by.
        const std::vector<std::string_view> parts{"admin", c.route};
        EXPECT_EQ(api.answer(request, std::string(c.peer), parts).status, c.status);
    }
}

TEST(AdminAPI, APairCodeReplacesTheOneBefore) {
    AdminFront front;
    // The body is not JSON, yet a code still comes back: this route does not need one.
    const std::string first = json(front.admin("POST", "/api/admin/pair-code", "ignored")).at("code");
    const std::string second = json(front.admin("POST", "/api/admin/pair-code")).at("code");
    EXPECT_EQ(second.size(), 6u);
    // Two codes can be equal by chance, and then the first is rightly still valid. Without this
    // condition the test would fail now and then.
    if (first != second) {
        EXPECT_FALSE(front.node().pairing.pair(first, "폰"));
    }
    // Also shows that a failed attempt with the old code does not use up the new one.
    EXPECT_TRUE(front.node().pairing.pair(second, "폰"));
}

TEST(AdminAPI, RenameAnswersTheStoredNameOrWhyNot) {
    AdminFront front;
    struct Case {
        std::string body;
        int status;
        std::string answer;
    };
    // Length is judged after trimming: 41 characters are one too many, and blanks with a line
    // break leave 0. A name that is absent, null or not text, or a body that is no object, gets
    // the message about the missing name instead.
    const std::vector<Case> cases{
        {R"({"name":"  연구실 PC  "})", 200, R"({"name":"연구실 PC"})"},
        {R"({"name":")" + std::string(41, 'x') + R"("})", 400, "이름은 1~40자로 적어 주세요."},
        {R"({"name":" \n "})", 400, "이름은 1~40자로 적어 주세요."},
        {R"({"name":5})", 400, "이름(name)이 필요해요"},
        {R"({"name":null})", 400, "이름(name)이 필요해요"},
        {R"(["name"])", 400, "이름(name)이 필요해요"},
        {"", 400, "이름(name)이 필요해요"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = front.admin("POST", "/api/admin/rename", c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.answer);
    }
    // The first case set this name and the later ones were refused, so finding it here shows that
    // none of them changed it.
    EXPECT_EQ(front.node().identity().name, "연구실 PC");
    // Sent without the admin header: the new name is also visible on the public info route.
    const auto info = HTTPClient::send("127.0.0.1", front.port, "GET", "/api/info", {}, {}, 10);
    EXPECT_EQ(JSONText::parse(info.body).value().at("name"), "연구실 PC");
}

TEST(AdminAPI, AnAppGetsOneTokenAtATime) {
    AdminFront front;
    struct Case {
        std::string body;
        std::string refusal;
    };
    // The name is optional, but if present it must be text, and a wrong one gets the same message
    // as a missing app. Blank text and 41 characters fall outside the length limit and get the
    // other message.
    const std::vector<Case> refused{
        {"", "앱 이름(app)이 필요해요"},
        {R"({"name":"mac"})", "앱 이름(app)이 필요해요"},
        {R"({"app":7})", "앱 이름(app)이 필요해요"},
        {R"({"app":"x","name":1})", "앱 이름(app)이 필요해요"},
        {R"({"app":"   "})", "앱 이름(app)은 1~40자로 적어 주세요"},
        {R"({"app":")" + std::string(41, 'y') + R"("})", "앱 이름(app)은 1~40자로 적어 주세요"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.body);
        const auto answer = front.admin("POST", "/api/admin/app-token", c.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, c.refusal);
    }

    // The app trims to "vscode", so the next request counts as the same app and replaces this
    // token.
    const auto first =
        json(front.admin("POST", "/api/admin/app-token", R"({"app":" vscode\n","name":"편집기"})"));
    const auto second = json(front.admin("POST", "/api/admin/app-token", R"({"app":"vscode"})"));
    const NodeIdentity identity = front.node().identity();
    EXPECT_EQ(second.at("nodeID"), identity.id.upper());
    EXPECT_EQ(second.at("nodeName"), identity.name);
    // The first token stops working as soon as the second is issued.
    EXPECT_FALSE(front.node().pairing.authenticate(first.at("token").get<std::string>()));
    const auto device = front.node().pairing.authenticate(second.at("token").get<std::string>());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->id.upper(), second.at("deviceID"));
    EXPECT_EQ(device->app, "vscode");
    // One device in total: the second token took the first one's place, and the refused requests
    // above created none.
    EXPECT_EQ(front.node().pairing.devices().size(), 1u);
}

TEST(AdminAPI, PortRoutesListOpenAndCloseTunnelsNamedByShortKeys) {
    AdminFront front;
    struct Case {
        const char* method;
        const char* target;
        std::string body;
        int status;
        std::string answer;
    };
    // The port routes look at who asks before they look at the method.
    EXPECT_EQ(front.admin("POST", "/api/admin/ports", {}, "wrong").status, 403);
    // Shows the order of checks in open: a missing port is 400, then port 70000 is refused for its
    // range although the node is also outside the network, and only a valid port such as 22
    // reaches the network check. An id that matches nothing is repeated in the answer.
    const std::vector<Case> refusals{
        {"GET", "/api/admin/ports", "", 200, "[]"},
        {"POST", "/api/admin/ports", "", 404, "없는 API예요"},
        {"GET", "/api/admin/ports/open", "", 404, "없는 API예요"},
        {"POST", "/api/admin/ports/list", "", 404, "없는 API예요"},
        {"POST", "/api/admin/ports/open", R"({"machine":"a"})", 400, "기기(machine)와 포트(port)가 필요해요"},
        {"POST", "/api/admin/ports/open", R"({"machine":"a","port":70000})", 409,
         "포트는 1~65535예요: 70000"},
        {"POST", "/api/admin/ports/open", R"({"machine":"a","port":22})", 409,
         "기기 네트워크에 들어가 있지 않아요"},
        {"POST", "/api/admin/ports/close", "{}", 400, "닫을 포트 연결(id)이 필요해요"},
        {"POST", "/api/admin/ports/close", R"({"id":"abc"})", 404, "그런 포트 연결이 없어요: abc"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.body);
        const auto answer = front.admin(c.method, c.target, c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.answer);
    }

    WireNet joined;
    joined.phase = WireNet::Phase::joined;
    joined.machines = {WireNet::Machine{.id = "m1", .name = "pc1", .online = true}};
    // Publishing this state makes the node count as joined, with one machine online, without a
    // real network.
    front.node().net->hub().publish(joined);
    // "PC1" finds the machine named "pc1" regardless of case, and the answer carries its id, "m1".
    const auto opened =
        front.admin("POST", "/api/admin/ports/open", R"({"machine":"PC1","port":3000,"label":"웹"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const WirePort port = WireCoding::read<WirePort>(opened.body).value();
    EXPECT_EQ(port.machine, "m1");
    EXPECT_EQ(port.label, "웹");
    EXPECT_EQ(json(front.admin("GET", "/api/admin/ports")), nlohmann::json::array({json(opened)}));
    // Asks by id this time and without a label. The body must be identical, so the open tunnel
    // keeps its local port and its label.
    EXPECT_EQ(front.admin("POST", "/api/admin/ports/open", R"({"machine":"m1","port":3000})").body,
              opened.body)
        << "the tunnel already open comes back";

    // The tunnel is named by its local port with spaces around it: port 50000 would give the id "
    // 50000 ". It must be trimmed before it is matched.
    const std::string byLocalPort = R"({"id":" )" + std::to_string(port.localPort) + R"( "})";
    const auto closed = front.admin("POST", "/api/admin/ports/close", byLocalPort);
    EXPECT_EQ(closed.status, 200);
    EXPECT_EQ(json(closed), json(opened));
    // Closing is not repeatable: the second try finds nothing, and its message shows the id
    // already trimmed.
    const auto again = front.admin("POST", "/api/admin/ports/close", byLocalPort);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, "그런 포트 연결이 없어요: " + std::to_string(port.localPort));
    EXPECT_EQ(front.admin("GET", "/api/admin/ports").body, "[]");
}

TEST(AdminAPI, ImportTakesAWorkspaceListOfEitherFormAndAnswersTheCounts) {
    AdminFront front;
    // The older form has a single sessionID in each workspace instead of a list of sessions. The
    // folder path goes through dump, which adds the quotes and escapes characters such as
    // backslashes.
    const std::string older = R"({"version":1,"workspaces":[{"id":"6F1C3A52-8D1E-4B7A-9C3D-2E5F7A9B1C4D",)"
                              R"("name":"a","folderPath":)" +
                              nlohmann::json(utf8Text(front.folder.path())).dump() +
                              R"(,"sessionID":"0B8E4C21-5A6D-4F3E-8B9C-1D2E3F4A5B6C"}]})";
    const auto imported = front.admin("POST", "/api/admin/import", older);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(json(imported), (nlohmann::json{{"sessions", 1}, {"skipped", 0}, {"workspaces", 1}}));
    // Importing the same list again adds nothing, and what is already there is not counted as
    // skipped either.
    EXPECT_EQ(json(front.admin("POST", "/api/admin/import", older)),
              (nlohmann::json{{"sessions", 0}, {"skipped", 0}, {"workspaces", 0}}));

    // An array, an empty body and an object without workspaces are all refused as unreadable,
    // rather than taken as an empty list.
    for (const char* body : {"[]", "", R"({"version":2})"}) {
        SCOPED_TRACE(body);
        const auto refused = front.admin("POST", "/api/admin/import", body);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body, "워크스페이스 목록(workspaces.json)을 읽지 못했어요");
    }
}

TEST(AdminAPI, NetworkCommandsGoToTheSupervisorAndItsRefusalsComeBack) {
    AdminFront front;
    struct Case {
        const char* action;
        std::string body;
        int status;
        std::string answer;
    };
    // The invite case passes the route's own checks and is refused with 409 because this node is
    // not the control PC. A leave command has no route, so even the right secret gets 404.
    const Case cases[] = {
        // Nothing reaches the supervisor without an invite to join with.
        {"join", "", 400, "초대 코드(invite)가 필요해요"},
        {"join", R"({"invite":5})", 400, "초대 코드(invite)가 필요해요"},
        {"invite", "{}", 409, "이 기기는 제어 PC가 아니에요. 초대 코드는 제어 PC에서 만들어요."},
        {"leave", "{}", 404, "없는 API예요"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const auto answer = front.admin("POST", std::string("/api/admin/net/") + c.action, c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.answer);
    }
}

} // namespace vantle::AdminAPITests
