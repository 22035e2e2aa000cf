#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/CommandLine/AdminClient.h"
#include "VantleNodeKit/CommandLine/NetCommandLine.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

namespace vantle {

namespace {

// An admin API that gives one scripted answer and keeps the requests it got.
struct FakeNode {
    HTTPServerResponse answer;
    std::mutex lock;
    std::vector<HTTPServerRequest> requests;
    HTTPServer server{
        "127.0.0.1", 0,
        [this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
            {
                std::lock_guard guard(lock);
                requests.push_back(request);
            }
            connection->respond(answer);
        }};
    std::uint16_t port = server.start();

    explicit FakeNode(HTTPServerResponse answer) : answer(std::move(answer)) {}
    ~FakeNode() { server.stop(); }
    std::vector<HTTPServerRequest> received() {
        std::lock_guard guard(lock);
        return requests;
    }
};

struct DataFolder {
    test::TemporaryFolder folder;
    void write(const char* name, const std::string& text) const { std::ofstream(folder / name) << text; }
    std::filesystem::path path() const { return folder.path(); }
};

// A port that nothing listens on: taken from a listener that is gone again.
std::uint16_t closedPort() {
    HTTPServer server("127.0.0.1", 0, [](const auto&, const auto&) {});
    const std::uint16_t port = server.start();
    server.stop();
    return port;
}

} // namespace

TEST(AdminClient, ThePortIsGivenOrRecordedOrTheDefaultAndAlwaysOneThatCanBe) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> runFile;
        std::expected<std::uint16_t, std::string> port;
    };
    const std::vector<Case> cases{
        {{"pair"}, std::nullopt, 7780},
        {{"pair"}, R"({"port":7790})", 7790},
        {{"pair", "--port", "7791"}, R"({"port":7790})", 7791},
        {{"pair", "--port", "x"}, R"({"port":7790})", 7790},
        {{"pair", "--port", "x"}, std::nullopt, 7780},
        {{"pair"}, R"({"port":"7781"})", 7780},
        {{"pair"}, R"({"port":7790,"pid":1.5})", 7780},
        {{"pair"}, R"({"pid":7790})", 7780},
        {{"pair"}, "not json", 7780},
        {{"pair", "--port", "-5"}, std::nullopt, std::unexpected("포트는 1~65535예요: -5")},
        {{"pair", "--port", "70000"}, std::nullopt, std::unexpected("포트는 1~65535예요: 70000")},
        {{"pair", "--port", "0"}, R"({"port":7790})", std::unexpected("포트는 1~65535예요: 0")},
        {{"pair"}, R"({"port":0})", std::unexpected("포트는 1~65535예요: 0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments) + " " + c.runFile.value_or("(no run.json)"));
        DataFolder data;
        if (c.runFile)
            data.write("run.json", *c.runFile);
        EXPECT_EQ(AdminClient::port(c.arguments, data.path()), c.port);
    }
}

TEST(AdminClient, PositionalArgumentsLeaveFlagsAndTheirValuesOut) {
    using Arguments = std::vector<std::string>;
    EXPECT_EQ(AdminClient::positional({"rename", "연구실", "PC"}), (Arguments{"연구실", "PC"}));
    EXPECT_EQ(AdminClient::positional({"rename", "--port", "9000", "x"}), (Arguments{"x"}));
    EXPECT_EQ(AdminClient::positional({"rename", "--env", "A=b", "--internet", "y", "--url"}),
              (Arguments{"y"}));
}

TEST(AdminClient, SendsTheTrimmedSecretAndTurnsRefusalsIntoTheirText) {
    struct Case {
        HTTPServerResponse answer;
        std::expected<std::string, std::string> result;
    };
    const std::vector<Case> cases{
        {HTTPServerResponse::json({{"name", "x"}}), R"({"name":"x"})"},
        {HTTPServerResponse::text("  권한이 없어요\n", 403), std::unexpected("권한이 없어요")},
        {HTTPServerResponse::text("", 409), std::unexpected("노드가 거절했어요 (HTTP 409)")},
        {HTTPServerResponse::text(" \n", 500), std::unexpected("노드가 거절했어요 (HTTP 500)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        DataFolder data;
        data.write("admin.secret", std::string(64, 's') + "\n");
        FakeNode node(c.answer);
        const AdminClient::Request request{"POST", "/api/admin/rename", R"({"name":"x"})", 10};
        EXPECT_EQ(AdminClient::send(request, node.port, data.path()), c.result);

        const auto received = node.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].headers.at("x-vantle-admin"), std::string(64, 's'));
        EXPECT_EQ(received[0].headers.at("content-type"), "application/json");
        EXPECT_EQ(received[0].body, R"({"name":"x"})");
    }

    DataFolder data;
    data.write("admin.secret", "s");
    FakeNode node(HTTPServerResponse::json({{"code", "042017"}}));
    const auto answer =
        AdminClient::exchange({"POST", "/api/admin/pair-code", std::nullopt, 10}, node.port, data.path());
    ASSERT_TRUE(answer);
    EXPECT_FALSE(node.received().at(0).headers.contains("content-type")) << "no body, no type";
}

TEST(AdminClient, WithoutASecretOrANodeItSaysWhatToDo) {
    DataFolder data;
    const AdminClient::Request request{"POST", "/api/admin/pair-code", std::nullopt, 10};
    FakeNode node(HTTPServerResponse::json({}));
    EXPECT_EQ(AdminClient::send(request, node.port, data.path()),
              std::unexpected("노드를 한 번 켠 뒤에 다시 해 주세요."));
    EXPECT_TRUE(node.received().empty());

    data.write("admin.secret", "s");
    const std::uint16_t port = closedPort();
    EXPECT_EQ(AdminClient::send(request, port, data.path()),
              std::unexpected("노드(포트 " + std::to_string(port) +
                              ")에 연결하지 못했어요. vantle-node run으로 켜져 있는지 확인해 주세요."));
}

TEST(NetCommandLine, RenameSendsTheNameItWasGivenOnceItIsValid) {
    DataFolder data;
    data.write("admin.secret", "s");
    FakeNode node(HTTPServerResponse::json({{"name", "연구실 PC"}}));
    const std::string port = std::to_string(node.port);

    EXPECT_EQ(NetCommandLine::run({"rename", "연구실", "PC", "--port", port}, data.path()),
              "이 기기 이름을 '연구실 PC'(으)로 바꿨어요. 다른 기기 화면에는 1분 안에 보여요.");
    EXPECT_EQ(NetCommandLine::run({"rename", "--port", port, " x "}, data.path()),
              "이 기기 이름을 ' x '(으)로 바꿨어요. 다른 기기 화면에는 1분 안에 보여요.");
    const auto received = node.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/api/admin/rename");
    EXPECT_EQ(received[0].body, R"({"name":"연구실 PC"})");
    EXPECT_EQ(received[1].body, R"({"name":" x "})");

    for (const NetCommandLine::Arguments& invalid : {NetCommandLine::Arguments{"rename"},
                                                     {"rename", "--port", port},
                                                     {"rename", std::string(41, 'x')},
                                                     {"rename", " "}}) {
        EXPECT_EQ(NetCommandLine::run(invalid, data.path()),
                  std::unexpected(std::string(NetCommandLine::nameNeeded)));
    }
    EXPECT_EQ(NetCommandLine::run({"rename", "x", "--port", "70000"}, data.path()),
              std::unexpected("포트는 1~65535예요: 70000"));
    EXPECT_EQ(NetCommandLine::run({"leave"}, data.path()),
              std::unexpected(std::string(NetCommandLine::unknownCommand)));
    EXPECT_EQ(node.received().size(), 2u);
}

} // namespace vantle
