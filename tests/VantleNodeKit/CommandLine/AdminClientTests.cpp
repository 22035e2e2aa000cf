/*
 * Runs AdminClient's calls against a stub node on loopback and a data folder made for the test.
 * The folder supplies the two files the client depends on: run.json, from which it learns the port
 * and address, and admin.secret, which it sends in a header. The stub answers with a preset reply
 * and keeps the requests it got, so a test can check both what the caller is told and what went
 * over the wire. Failures are compared by their full Korean text, so rewording a message breaks
 * these tests.
 */
#include "VantleNodeKit/CommandLine/AdminClient.h"
#include "VantleNodeKit/CommandLine/StubAdminNode.h"

#include <gtest/gtest.h>

namespace vantle::AdminClientTests {

namespace {

using test::DataFolder;
using test::NodeData;
using test::StubAdminNode;

} // namespace

// A given port wins over the recorded one even when it is bad: 0 beside a recorded 7790 is
// refused, not treated as absent. A record that cannot be used falls back to 7780, while one that
// reads well but holds 0 or 65536 is an error.
TEST(AdminClient, ThePortIsGivenOrRecordedOrTheDefaultAndAlwaysOneThatCanBe) {
    struct Case {
        // Wider than a port, so that -5 and 70000 reach the range check whole; cut to 16 bits,
        // 70000 would pass as 4464.
        std::optional<long long> given;
        std::optional<std::string> runFile;
        std::expected<std::uint16_t, Failure> port;
    };
    // One member of the wrong kind discards the whole record: a `pid` of 1.5 or a numeric
    // `address` gives 7780 although `port` is a sound 7790. 18446744073709551615 exceeds a signed
    // 64-bit number and counts as unusable, not as out of range.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, 7780},
        {std::nullopt, R"({"port":7790})", 7790},
        {7791, R"({"port":7790})", 7791},
        {std::nullopt, R"({"port":"7781"})", 7780},
        {std::nullopt, R"({"port":7790,"pid":1.5})", 7780},
        {std::nullopt, R"({"port":7790,"x":true})", 7780},
        {std::nullopt, R"({"pid":7790})", 7780},
        {std::nullopt, R"([7790])", 7780},
        {std::nullopt, "not json", 7780},
        {std::nullopt, R"({"port":18446744073709551615})", 7780},
        {std::nullopt, R"({"address":"127.0.0.2","port":7790})", 7790},
        {std::nullopt, R"({"address":2130706434,"port":7790})", 7780},
        {7791, R"({"address":"127.0.0.2","port":7790})", 7791},
        // Never clamped into the range: the secret would go to whatever listens on 0 or 65535.
        {-5, std::nullopt, std::unexpected(Failure{"포트는 1~65535예요: -5"})},
        {70000, std::nullopt, std::unexpected(Failure{"포트는 1~65535예요: 70000"})},
        {0, R"({"port":7790})", std::unexpected(Failure{"포트는 1~65535예요: 0"})},
        {std::nullopt, R"({"port":0})", std::unexpected(Failure{"포트는 1~65535예요: 0"})},
        {std::nullopt, R"({"port":65536})", std::unexpected(Failure{"포트는 1~65535예요: 65536"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runFile.value_or("(no run.json)") + " --port " +
                     (c.given ? std::to_string(*c.given) : "(none)"));
        // One folder per case, so that a case without a runFile does not find the previous case's
        // run.json.
        DataFolder data;
        if (c.runFile)
            data.write("run.json", *c.runFile);
        EXPECT_EQ(AdminClient::port(c.given, data.path()), c.port);
    }
}

TEST(AdminClient, PositionalArgumentsLeaveTheCommandFlagsAndTheirValuesOut) {
    using Arguments = std::vector<std::string>;
    // The first word is the command itself and is dropped; the rest keep their order.
    EXPECT_EQ(AdminClient::positional({"rename", "연구실", "PC"}), (Arguments{"연구실", "PC"}));
    EXPECT_EQ(AdminClient::positional({"rename", "--port", "9000", "x"}), (Arguments{"x"}));
    // `--env` takes the word after it along, `--internet` takes none, so `y` stays. `--url` at the
    // very end has no value to take and must not run past the list.
    EXPECT_EQ(AdminClient::positional({"rename", "--env", "A=b", "--internet", "y", "--url"}),
              (Arguments{"y"}));
    // Just the first word goes: `open` stays as an argument of `port`, and a flag between
    // arguments does not end them.
    EXPECT_EQ(AdminClient::positional({"port", "open", "--label", "web", "pc1", "3000"}),
              (Arguments{"open", "pc1", "3000"}));
}

// Every client's one request: what the node answers, or fails to, and what the user then reads.
TEST(AdminClient, AnswersBecomeTheBodyOrTheTextTheUserReads) {
    struct Case {
        const char* what;
        StubAdminNode::Reply reply;
        std::expected<std::string, Failure> result; // "{port}" stands for the stub's port
    };
    // A marker, not the text expected: the real message depends on the stub's port, so the loop
    // puts it in.
    const std::string refused = "connection failure";
    // A 200 body comes back as it is, JSON or not. A refusal's body is trimmed, and if nothing
    // remains the status stands in for it; the byte \xff becomes U+FFFD. A body that stops short
    // of its Content-Length of 100 is a connection failure, never a partial answer.
    const std::vector<Case> cases{
        {"200", StubAdminNode::answering(HTTPServerResponse::json({{"name", "x"}})), R"({"name":"x"})"},
        {"200 with no JSON", StubAdminNode::answering(HTTPServerResponse::text("ok")), "ok"},
        {"refused with a text", StubAdminNode::answering(HTTPServerResponse::text("  권한이 없어요\n", 403)),
         std::unexpected(Failure{"권한이 없어요"})},
        {"refused with nothing", StubAdminNode::answering(HTTPServerResponse::text("", 409)),
         std::unexpected(Failure{"노드가 거절했어요 (HTTP 409)"})},
        {"refused with blanks", StubAdminNode::answering(HTTPServerResponse::text(" \r\n\t", 500)),
         std::unexpected(Failure{"노드가 거절했어요 (HTTP 500)"})},
        {"refused with broken UTF-8", StubAdminNode::answering(HTTPServerResponse::text("\xff없어요", 404)),
         std::unexpected(Failure{"\xef\xbf\xbd없어요"})},
        {"cut off", StubAdminNode::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"name\""),
         std::unexpected(Failure{refused})},
        {"no HTTP", StubAdminNode::raw("SSH-2.0-OpenSSH_9.2\r\n"), std::unexpected(Failure{refused})},
        {"hung up", StubAdminNode::raw(""), std::unexpected(Failure{refused})},
        {"silent past the time limit", StubAdminNode::silent(), std::unexpected(Failure{refused})},
    };
    StubAdminNode node(StubAdminNode::silent());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeData data;
        node.replyWith(c.reply);
        // The short time limit of 0.5 is what the silent case has to wait out.
        const AdminClient::Request request{"POST", "/api/admin/rename", R"({"name":"x"})", 0.5};
        // `c.result` is tested first because error() may not be called on a result that holds a
        // value.
        const auto expected = c.result || c.result.error().message != refused
                                  ? c.result
                                  : std::unexpected(Failure{test::connectionFailure(node.port)});
        EXPECT_EQ(AdminClient::send(request, node.port, data.path()), expected);
        // Exactly one request even after a hang-up or a cut-off reply: a failed call is not
        // repeated. The node is shared by the cases, so the count has to start afresh for each.
        EXPECT_EQ(node.received().size(), 1u);
    }
}

TEST(AdminClient, SendsOneRequestWithTheTrimmedSecretAndATypeOnlyForABody) {
    DataFolder data;
    // Blanks and line ends surround the secret; the header checked below must hold the 64 letters
    // alone.
    data.write("admin.secret", " \n" + std::string(64, 's') + "\r\n");
    StubAdminNode node(HTTPServerResponse::json({{"code", "042017"}}));
    ASSERT_TRUE(
        AdminClient::send({"POST", "/api/admin/rename", R"({"name":"x"})", 10}, node.port, data.path()));
    ASSERT_TRUE(AdminClient::exchange({"GET", "/api/admin/ports", std::nullopt, 10}, node.port, data.path()));

    const auto received = node.received();
    // Stops here on a wrong count, since indexing a shorter list below would be undefined.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/api/admin/rename");
    EXPECT_EQ(received[0].headers.at("x-vantle-admin"), std::string(64, 's'));
    EXPECT_EQ(received[0].headers.at("host"), "127.0.0.1:" + node.portText());
    EXPECT_EQ(received[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(received[0].body, R"({"name":"x"})");
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_FALSE(received[1].headers.contains("content-type"));
    EXPECT_EQ(received[1].body, "");
}

// A node that listens on one address alone is not reachable on loopback: the request goes where it
// said it listens, whether the port is given or recorded too.
TEST(AdminClient, CallsTheAddressTheRunningNodeRecorded) {
    DataFolder data;
    data.write("admin.secret", std::string(64, 's'));
    StubAdminNode node(HTTPServerResponse::json({}), "127.0.0.2");
    data.write("run.json", R"({"address":"127.0.0.2","port":)" + node.portText() + "}");
    const AdminClient::Request request{"GET", "/api/admin/ports", std::nullopt, 10};
    ASSERT_TRUE(AdminClient::send(request, std::nullopt, data.path()));
    // Giving the port replaces the recorded port but not the recorded address.
    ASSERT_TRUE(AdminClient::send(request, node.port, data.path()));
    const auto received = node.received();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& each : received)
        EXPECT_EQ(each.headers.at("host"), "127.0.0.2:" + node.portText());

    // Recorded by a node of an earlier version: the port alone, on loopback.
    data.write("run.json", R"({"port":)" + node.portText() + "}");
    EXPECT_EQ(AdminClient::send(request, std::nullopt, data.path()),
              std::unexpected(Failure{test::connectionFailure(node.port)}));
}

TEST(AdminClient, WithoutASecretOrANodeItSaysWhatToDo) {
    const AdminClient::Request request{"POST", "/api/admin/pair-code", std::nullopt, 10};
    DataFolder data;
    StubAdminNode node(HTTPServerResponse::json({}));
    EXPECT_EQ(AdminClient::send(request, node.port, data.path()),
              std::unexpected(Failure{"노드를 한 번 켠 뒤에 다시 해 주세요."}));
    // A port that names no node is told before the missing secret: nothing would be sent anyway.
    EXPECT_EQ(AdminClient::send(request, 70000, data.path()),
              std::unexpected(Failure{"포트는 1~65535예요: 70000"}));
    // The stub was listening throughout, so an empty list proves that both calls stopped before
    // sending.
    EXPECT_TRUE(node.received().empty());

    data.write("admin.secret", "s");
    const std::uint16_t port = test::closedPort();
    EXPECT_EQ(AdminClient::send(request, port, data.path()),
              std::unexpected(Failure{test::connectionFailure(port)}));
    // The same port, now taken from the record: a run.json left by a node that no longer listens
    // gives the same message as a given port.
    data.write("run.json", R"({"port":)" + std::to_string(port) + "}");
    EXPECT_EQ(AdminClient::send(request, std::nullopt, data.path()),
              std::unexpected(Failure{test::connectionFailure(port)}));
}

} // namespace vantle::AdminClientTests
