#include "Platform/JSONText.h"
#include "Platform/SocketError.h"
#include "Platform/ThreadExecutor.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/Server/NodeServer.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

namespace vantle::NodeServerTests {

namespace {

// A started node behind its HTTP front on a free loopback port; requests go out as a device sends them.
struct Front {
    test::TemporaryFolder folder;
    ThreadExecutor executor;
    std::shared_ptr<NodeServer> server;
    std::uint16_t port = 0;

    explicit Front(bool withWeb = true, WebFolder::MemoryReader readInMemory = &RegularFile::readInMemory) {
        NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
        std::filesystem::create_directories(paths.dataDirectory);
        std::filesystem::create_directories(paths.settingsDirectory);
        std::filesystem::create_directories(folder / "web");
        std::ofstream(folder / "web" / "index.html") << "<app>";
        auto node = Node::create(executor, paths, {}).value();
        server = std::make_shared<NodeServer>(
            node, std::string(64, 'a'),
            withWeb ? std::optional<WebFolder>(std::in_place, folder / "web", std::move(readInMemory))
                    : std::nullopt);
        port = server->start("127.0.0.1", 0);
    }
    ~Front() { server->stop(); }

    HTTPClient::Response send(const std::string& method, const std::string& target,
                              std::string_view body = {}) {
        return HTTPClient::send("127.0.0.1", port, method, target, {}, body, 10);
    }
    Pairing& pairing() { return server->node()->pairing; }
};

} // namespace

TEST(NodeServer, RoutesByMethodAndPathPieces) {
    Front front;
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* body;
    };
    const std::vector<Case> cases{
        {"GET", "/", 200, "<app>"},
        {"GET", "/ws/x", 200, "<app>"},
        {"HEAD", "/ws", 200, ""},
        {"GET", "/hook/abc", 200, "<app>"},
        {"PUT", "/", 404, "없는 경로예요"},
        {"get", "/", 404, "없는 경로예요"},
        {"DELETE", "/index.html", 404, "없는 경로예요"},
        // The device endpoint takes only upgrades, also those it carries to another machine.
        {"GET", "/ws", 400, "WebSocket 업그레이드 요청이 아니에요"},
        {"GET", "/ws?machine=pc-2", 400, "WebSocket 업그레이드 요청이 아니에요"},
        // The screen and a file on another machine are only for paired devices.
        {"GET", "/vnc", 401, "짝지은 기기만 화면을 볼 수 있어요"},
        {"GET", "/api/files/content?machine=pc-2&path=/x", 401, "짝지은 기기만 파일을 볼 수 있어요"},
        // Hook posts without the run's token never reach the node.
        {"POST", "/hook/3F2504E0-4F89-11D3-9A0C-0305E82C3301", 401, ""},
        {"POST", "/statusline/x/y", 401, ""},
        // Routes this node does not offer.
        {"GET", "/api", 404, "없는 API예요"},
        {"GET", "/api/info/x", 404, "없는 API예요"},
        {"POST", "/api/info", 404, "없는 API예요"},
        {"GET", "/api/pair", 404, "없는 API예요"},
        {"POST", "/api/admin/sessions", 404, "없는 API예요"},
        {"GET", "/api/admin/rename", 404, "없는 API예요"},
        {"GET", "/api/files/content", 401, "짝지은 기기만 파일을 볼 수 있어요"},
        {"GET", "/api/files/list", 404, "없는 API예요"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const auto answer = front.send(c.method, c.target);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
}

TEST(NodeServer, TellsWhoTheNodeIsAtAnyPathSpelling) {
    Front front;
    const NodeIdentity identity = front.server->node()->identity();
    for (const char* target : {"/api/info", "/api///info/"}) {
        const auto answer = front.send("GET", target);
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers.at("content-type"), "application/json");
        const auto info = JSONText::parse(answer.body).value();
        EXPECT_EQ(info.at("nodeID"), identity.id.upper());
        EXPECT_EQ(info.at("name"), identity.name);
        EXPECT_EQ(info.at("version"), "1.3.0");
        EXPECT_EQ(info.at("protocolVersion"), 1);
        EXPECT_TRUE(info.at("os").is_string());
    }
}

TEST(NodeServer, PairsADeviceWithTheCodeAndRefusesEverythingElse) {
    Front front;
    struct Case {
        std::string body;
        int status;
        const char* text;
    };
    const std::vector<Case> beforeCode{
        {"{}", 400, "코드가 필요해요"},
        {"not json", 400, "코드가 필요해요"},
        {"[\"123456\"]", 400, "코드가 필요해요"},
        {R"({"code":123456})", 400, "코드가 필요해요"},
        {R"({"code":"123456","name":5})", 400, "코드가 필요해요"},
        {R"({"code":"123456"})", 429, "지금 유효한 코드가 없어요. 노드에서 새 코드를 받아 주세요."},
    };
    for (const auto& c : beforeCode) {
        SCOPED_TRACE(c.body);
        const auto answer = front.send("POST", "/api/pair", c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.text);
    }

    const std::string code = front.pairing().issueCode();
    const std::string wrong = code == "000000" ? "111111" : "000000";
    const auto refused = front.send("POST", "/api/pair", R"({"code":")" + wrong + R"("})");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "코드가 맞지 않아요.");

    const auto paired = front.send("POST", "/api/pair", R"({"code":" )" + code + R"(\t","name":null})");
    ASSERT_EQ(paired.status, 200) << paired.body;
    const auto answer = JSONText::parse(paired.body).value();
    const auto devices = front.pairing().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "이름 없는 기기");
    EXPECT_EQ(answer.at("deviceID"), devices[0].id.upper());
    EXPECT_EQ(answer.at("nodeID"), front.server->node()->identity().id.upper());
    EXPECT_EQ(answer.at("nodeName"), front.server->node()->identity().name);
    EXPECT_TRUE(front.pairing().authenticate(answer.at("token").get<std::string>()));

    // The code is used up.
    const auto again = front.send("POST", "/api/pair", R"({"code":")" + code + R"("})");
    EXPECT_EQ(again.status, 429);
}

// What a request's head does not earn, its body cannot make the node hold: each route's access check
// answers from the head alone while the announced body never comes, and routes open to everyone take
// small bodies only.
TEST(NodeServer, JudgesEveryRequestByItsHeadBeforeReadingItsBody) {
    Front front;
    const std::string huge = "Content-Length: 33554432\r\n";
    struct Case {
        std::string head;
        std::string status;
    };
    const std::vector<Case> cases{
        {"PUT /api/files/content?path=/tmp/x HTTP/1.1\r\n" + huge, "401"},
        {"PUT /api/files/content?path=/tmp/x&machine=pc-2 HTTP/1.1\r\nAuthorization: Bearer no\r\n" + huge,
         "401"},
        {"POST /hook/3F2504E0-4F89-11D3-9A0C-0305E82C3301 HTTP/1.1\r\nX-Vantle-Token: no\r\n" + huge, "401"},
        {"POST /api/admin/import HTTP/1.1\r\nX-Vantle-Admin: no\r\n" + huge, "403"},
        {"POST /api/admin/net/join HTTP/1.1\r\n" + huge, "403"},
        {"POST /api/pair HTTP/1.1\r\nContent-Length: 65537\r\n", "413"},
        {"POST /api/pair HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", "413"},
        {"PUT /index.html HTTP/1.1\r\n" + huge, "413"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        auto socket = Socket::connect("127.0.0.1", front.port);
        // A chunked body announces its size in its first line.
        socket->write(c.head + "\r\n" + (c.head.find("chunked") != std::string::npos ? "10001\r\n" : ""));
        ASSERT_TRUE(socket->waitReadable(20));
        EXPECT_TRUE(socket->read(100).value_or("").starts_with("HTTP/1.1 " + c.status + " "));
    }
    const std::string junk(NodeServer::openBodyLimit, ' ');
    EXPECT_EQ(front.send("POST", "/api/pair", junk).status, 400); // read, and not a pairing request
}

// A device's file requests count among its token's places; those the mesh helper relays come without a
// token and count among the places of the machine they came from, so that the devices of one machine of the
// device network cannot take the places of another's.
TEST(NodeServer, AFileRequestsPlacesCountUnderItsTokenOrTheMachineThatRelayedIt) {
    Front front;
    const std::string& secret = front.server->node()->net->mark().secret();
    const auto proofOf = [&](std::map<std::string, std::string, std::less<>> headers) {
        HTTPRequest head{.method = "GET", .path = "/api/files/content?path=/tmp/x", .headers = std::move(headers)};
        HTTPServerOwner& judge = *front.server; // as the HTTP server asks it
        return judge.admit(HTTPServerRequest::from(std::move(head)), "127.0.0.1").proof;
    };
    const auto relayedFrom = [&](const std::string& machine) {
        return proofOf({{"x-vantle-mesh", secret}, {"x-vantle-peer-id", machine}});
    };
    const auto tokenOf = [&](std::string_view name) {
        return proofOf({{"authorization", "Bearer " + front.pairing().issueAppToken(name, name).token}});
    };
    ASSERT_TRUE(relayedFrom("pc-2"));
    EXPECT_EQ(relayedFrom("pc-2"), relayedFrom("pc-2"));
    EXPECT_NE(relayedFrom("pc-2"), relayedFrom("pc-3"));
    const auto phone = tokenOf("phone");
    ASSERT_TRUE(phone);
    EXPECT_NE(phone, tokenOf("tablet"));
    EXPECT_NE(phone, relayedFrom("pc-2"));
    // A mark that is not the node's own relays nothing: the request is a stranger's, refused.
    EXPECT_FALSE(proofOf({{"x-vantle-mesh", "other"}, {"x-vantle-peer-id", "pc-2"}}));
}

TEST(NodeServer, WithoutAWebFolderSaysHowToGiveOne) {
    Front front(false);
    const auto answer = front.send("GET", "/settings");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(
        answer.body,
        "Vantle Code 노드가 돌고 있어요. 화면 파일이 없어요 (--web <PWA 폴더>, 또는 실행 파일 옆 web 폴더).");
    EXPECT_EQ(front.send("GET", "/api/info").status, 200);
}

// A web file whose bytes are not all in memory is not answered on the accepting thread: a connection
// thread reads it and answers in full, with the headers of one answered at once.
TEST(NodeServer, AnswersAWebFileNotInMemoryInFullLikeOneInMemory) {
    std::atomic<std::size_t> lookedInMemory{0};
    Front inMemory;
    Front notInMemory(true,
                      [&](const RegularFile&) -> std::expected<std::optional<std::string>, SystemError> {
                          ++lookedInMemory;
                          return std::nullopt;
                      });
    const std::string script(300 * 1024, 's'); // more than a socket takes at once
    for (const Front* front : {&inMemory, &notInMemory})
        std::ofstream(front->folder / "web" / "app.js") << script;
    struct Case {
        const char* method;
        const char* target;
        std::string body;
        std::size_t looksInMemory;
    };
    // Each answer of the page, read whole, comes past one look in memory that finds nothing; the script,
    // larger than a piece, goes out from its file without one.
    const Case cases[] = {
        {"GET", "/", "<app>", 1},
        {"GET", "/settings", "<app>", 1},
        {"GET", "/app.js", script, 0},
        {"HEAD", "/app.js", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const std::size_t lookedBefore = lookedInMemory;
        const auto answer = notInMemory.send(c.method, c.target);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(lookedInMemory - lookedBefore, c.looksInMemory);
        EXPECT_EQ(answer, inMemory.send(c.method, c.target));
    }
}

TEST(NodeServer, StopClosesThePortAndAPortInUseFailsTheStart) {
    auto front = std::make_unique<Front>();
    Front second;
    EXPECT_THROW(second.server->start("127.0.0.1", front->port), SocketError);
    EXPECT_THROW(second.server->start("localhost", 0), SocketError);

    const std::uint16_t port = front->port;
    front.reset();
    EXPECT_THROW(HTTPClient::send("127.0.0.1", port, "GET", "/", {}, {}, 5), HTTPClient::Failure);
}

} // namespace vantle::NodeServerTests
