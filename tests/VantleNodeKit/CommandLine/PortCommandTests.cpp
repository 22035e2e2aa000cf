/*
 * Runs the port command against a stub admin node and compares the requests it sends and the
 * messages it returns. Each case scripts the node's reply, runs the command with a data directory
 * and the stub's port, then looks at the result or at what the stub received. A directory that
 * holds the admin secret lets a request go out; one without it shows which checks come before the
 * secret is needed. The expected texts are compared whole, so a change of wording in the command
 * must be made here too.
 */
#include "VantleNodeKit/CommandLine/PortCommand.h"
#include "VantleNodeKit/CommandLine/StubAdminNode.h"

#include <gtest/gtest.h>

namespace vantle::PortCommandTests {

namespace {

using test::NodeData;
using test::StubAdminNode;
using Arguments = PortCommandLine::Arguments;

// The id is in upper case so that the lower-case short id in the messages proves a conversion.
// Port 3000 is the machine's and 3001 the local one, and the final 1 is the count that a listing
// shows as "연결 1".
WirePort tunnel(std::optional<std::string> label = std::nullopt) {
    return {
        *UUID::parse("9A1B2C3D-0000-4000-8000-000000000001"), "m-1", "pc1", 3000, 3001, std::move(label), 1};
}

// Given when the action is missing or unknown. Once the action is recognised, the two texts below
// name what that action still lacks.
const std::string usage = "사용법: vantle-node port open <기기 이름|ID> <포트> [--label 이름] | port list | "
                          "port close <id|로컬 포트>";
const std::string openNeeds =
    "기기와 포트가 필요해요: vantle-node port open <기기 이름|ID> <포트> [--label 이름]";
const std::string closeNeeds =
    "닫을 포트 연결이 필요해요: vantle-node port close <id|로컬 포트> (목록은 vantle-node port list)";

} // namespace

TEST(PortCommand, EachActionSendsItsRequest) {
    struct Case {
        Arguments arguments;
        std::string method;
        std::string target;
        std::optional<std::string> body; // none: no body and no content type
    };
    // Bodies are compared as exact text, so the alphabetical order of the keys matters. Options
    // may stand before or after the operands, and a --label with nothing after it is dropped.
    // Ports are sent as numbers, so "+70000" becomes 70000 and "-0" becomes 0, while the id to
    // close goes out untouched, blanks included.
    const std::vector<Case> cases{
        {{"port", "open", "pc1", "3000"},
         "POST",
         "/api/admin/ports/open",
         R"({"machine":"pc1","port":3000})"},
        {{"port", "open", "--label", "web", "pc1", "3000"},
         "POST",
         "/api/admin/ports/open",
         R"({"label":"web","machine":"pc1","port":3000})"},
        {{"port", "open", "pc1", "3000", "--label", "web"},
         "POST",
         "/api/admin/ports/open",
         R"({"label":"web","machine":"pc1","port":3000})"},
        // The range is the node's to judge, with its own text.
        {{"port", "open", "연구실 PC", "+70000"},
         "POST",
         "/api/admin/ports/open",
         R"({"machine":"연구실 PC","port":70000})"},
        {{"port", "open", "pc1", "-0", "--label"},
         "POST",
         "/api/admin/ports/open",
         R"({"machine":"pc1","port":0})"},
        {{"port", "list", "extra"}, "GET", "/api/admin/ports", std::nullopt},
        {{"port", "close", "9a1"}, "POST", "/api/admin/ports/close", R"({"id":"9a1"})"},
        {{"port", "close", " 3001 "}, "POST", "/api/admin/ports/close", R"({"id":" 3001 "})"},
    };
    StubAdminNode node(HTTPServerResponse::text("[]"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        NodeData data;
        // Also clears the requests of the case before, which is what lets the size check below
        // expect exactly one.
        node.replyWith(HTTPServerResponse::text("[]"));
        (void)PortCommandLine::run(c.arguments, data.path(), node.port);
        const auto received = node.received();
        // Has to be an ASSERT, because the lines after it index the first request.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, c.method);
        EXPECT_EQ(received[0].path, c.target);
        EXPECT_EQ(received[0].body, c.body.value_or(""));
        EXPECT_EQ(received[0].headers.contains("content-type"), c.body.has_value());
        // The value is the secret that NodeData wrote to admin.secret, so this shows that the
        // command read it from the given directory.
        EXPECT_EQ(received[0].headers.at("x-vantle-admin"), "s");
    }
}

TEST(PortCommand, ArgumentsThatAskNothingOfTheNodeFailHere) {
    // A port must be a whole number that fits: "80x" has a tail and the twenty nines exceed 64
    // bits. In "port --label list" the option swallows the action, which leaves none and so gives
    // the general usage.
    const std::vector<std::pair<Arguments, std::string>> cases{
        {{"port"}, usage},
        {{"port", "help"}, usage},
        {{"port", "--label", "list"}, usage},
        {{"port", "open"}, openNeeds},
        {{"port", "open", "pc1"}, openNeeds},
        {{"port", "open", "pc1", "abc"}, openNeeds},
        {{"port", "open", "pc1", "80x"}, openNeeds},
        {{"port", "open", "pc1", "99999999999999999999"}, openNeeds},
        // The option takes 3000 as its value.
        {{"port", "open", "pc1", "--label", "3000"}, openNeeds},
        // An option the command does not know takes the argument after it all the same.
        {{"port", "open", "--foo", "pc1", "3000"}, openNeeds},
        {{"port", "--foo", "open", "pc1", "3000"}, usage},
        {{"port", "close", "--force", "9a1"}, closeNeeds},
        {{"port", "close"}, closeNeeds},
        {{"port", "close", "--port", "9000"}, closeNeeds},
    };
    // Without a secret the command would fail with another message if it looked for one first, so
    // these rows also prove that the arguments are checked before it.
    test::DataFolder noSecret;
    StubAdminNode node(HTTPServerResponse::text("[]"));
    for (const auto& [arguments, failure] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(PortCommandLine::run(arguments, noSecret.path(), node.port),
                  std::unexpected(Failure{failure}));
    }
    EXPECT_TRUE(node.received().empty());
}

TEST(PortCommand, AnswersBecomeMessages) {
    const std::string unreadable = "노드의 답을 읽지 못했어요";
    // Encodes with WireCoding, so the replies have the form that the command decodes.
    const auto json = [](const auto& value) { return HTTPServerResponse::text(WireCoding::write(value)); };
    struct Case {
        Arguments arguments;
        HTTPServerResponse answer;
        std::expected<std::string, Failure> result;
    };
    // A refusal's body is shown word for word, and only an empty one falls back to the HTTP
    // status. A list must be an array of complete tunnels: a single object and "[{}]" both count
    // as unreadable. A tunnel without a label leaves that column out instead of showing a blank
    // one.
    const std::vector<Case> cases{
        {{"port", "open", "pc1", "3000"},
         json(tunnel()),
         "pc1의 3000 포트를 이 PC의 127.0.0.1:3001로 이었어요.\n"
         "브라우저라면 http://127.0.0.1:3001 · 닫기: vantle-node port close 9a1b2c3d"},
        {{"port", "open", "pc1", "3000"},
         HTTPServerResponse::text("{}"),
         std::unexpected(Failure{unreadable})},
        {{"port", "open", "pc1", "0"},
         HTTPServerResponse::text("포트는 1~65535예요: 0", 409),
         std::unexpected(Failure{"포트는 1~65535예요: 0"})},
        {{"port", "open", "pc9", "22"},
         HTTPServerResponse::text("기기 네트워크에 그런 기기가 없어요: pc9", 409),
         std::unexpected(Failure{"기기 네트워크에 그런 기기가 없어요: pc9"})},
        {{"port", "list"},
         HTTPServerResponse::text("[]"),
         "연 포트 연결이 없어요. vantle-node port open <기기 이름|ID> <포트>로 열어요."},
        {{"port", "list"},
         json(std::vector{tunnel("web"), tunnel()}),
         "9a1b2c3d  pc1:3000 → 127.0.0.1:3001  web  연결 1\n9a1b2c3d  pc1:3000 → 127.0.0.1:3001  연결 1"},
        {{"port", "list"}, json(tunnel()), std::unexpected(Failure{unreadable})},
        {{"port", "list"}, HTTPServerResponse::text("[{}]"), std::unexpected(Failure{unreadable})},
        {{"port", "list"},
         HTTPServerResponse::text("", 404),
         std::unexpected(Failure{"노드가 거절했어요 (HTTP 404)"})},
        {{"port", "close", "9a1b2c3d"},
         json(tunnel()),
         "포트 연결을 닫았어요 (pc1의 3000 → 127.0.0.1:3001)."},
        // Closed either way: an unreadable answer only leaves out which tunnel it was.
        {{"port", "close", "3001"}, HTTPServerResponse::text("?"), "포트 연결을 닫았어요."},
        {{"port", "close", "9a1"},
         HTTPServerResponse::text("그런 포트 연결이 없어요: 9a1", 404),
         std::unexpected(Failure{"그런 포트 연결이 없어요: 9a1"})},
    };
    // This first reply is never used, since every case sets its own before the command runs.
    StubAdminNode node(StubAdminNode::silent());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments) + " answered " + c.answer.body);
        NodeData data;
        node.replyWith(c.answer);
        EXPECT_EQ(PortCommandLine::run(c.arguments, data.path(), node.port), c.result);
    }
}

TEST(PortCommand, TheSharedRulesHoldForEveryAction) {
    // The three checks fix an order: the port's range is judged before the secret is read, and the
    // secret before a connection is tried.
    for (const Arguments& arguments : {Arguments{"port", "open", "pc1", "3000"}, Arguments{"port", "list"},
                                       Arguments{"port", "close", "3001"}}) {
        SCOPED_TRACE(arguments[1]);
        test::DataFolder noSecret;
        // Nothing listens on this port either, yet the missing secret is what gets reported.
        EXPECT_EQ(PortCommandLine::run(arguments, noSecret.path(), test::closedPort()),
                  std::unexpected(Failure{"노드를 한 번 켠 뒤에 다시 해 주세요."}));
        EXPECT_EQ(PortCommandLine::run(arguments, noSecret.path(), -5),
                  std::unexpected(Failure{"포트는 1~65535예요: -5"}));
        NodeData data;
        // Kept in a variable because the expected message must name the very port that was tried.
        const std::uint16_t closed = test::closedPort();
        EXPECT_EQ(PortCommandLine::run(arguments, data.path(), closed),
                  std::unexpected(Failure{test::connectionFailure(closed)}));
    }
}

TEST(PortCommand, TheShortIDIsTheIDsFirstEightDigitsInLowerCase) {
    EXPECT_EQ(PortCommandLine::shortID(tunnel()), "9a1b2c3d");
    // The node finds the tunnel by that short id.
    EXPECT_EQ(PortCommandLine::find(PortCommandLine::shortID(tunnel()), {tunnel()}), tunnel());
}

} // namespace vantle::PortCommandTests
