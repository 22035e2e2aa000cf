/*
 * Runs the network commands join, invite, control start and rename against a stub node. A run
 * first checks its words, then the port, then the secret in the data folder, and only then sends a
 * POST whose answer becomes a message or a failure. The tests take these stages apart: what is
 * sent, what fails before sending, how answers read, and the rules the commands share. The last
 * two call the formatting helpers directly, for the expiry time and for the notes about a control
 * PC's reachability.
 */
#include "Platform/JSONText.h"
#include "VantleNodeKit/CommandLine/NetCommandLine.h"
#include "VantleNodeKit/CommandLine/StubAdminNode.h"

#include <ctime>
#include <gtest/gtest.h>

namespace vantle::NetCommandLineTests {

namespace {

using test::NodeData;
using test::StubAdminNode;
using Arguments = NetCommandLine::Arguments;

// Takes the arguments by value, so the case itself stays as written. The port goes last, after the
// words of a name, and must not become part of it: "rename 연구실 PC --port N" still names the device
// "연구실 PC".
Arguments at(const StubAdminNode& node, Arguments arguments) {
    arguments.insert(arguments.end(), {"--port", node.portText()});
    return arguments;
}

// Ends the answer to a successful control start in each case, whatever notes come before it.
const std::string controlLast = "다른 기기를 들이려면 vantle-node invite로 초대 코드를 만드세요.";

} // namespace

TEST(NetCommandLine, EachCommandSendsItsBodyToItsRoute) {
    struct Case {
        Arguments arguments;
        std::string target;
        std::string body;
    };
    // join sends the first word that is neither an option nor its value, so "--label x" is passed
    // over and "extra" ignored. A url option with nothing after it is dropped, while in "--url
    // --internet" the second word serves both as the address and as the flag. The words of a name
    // are joined with one blank.
    const std::vector<Case> cases{
        {{"join", "vantle1.abc"}, "/api/admin/net/join", R"({"invite":"vantle1.abc"})"},
        {{"join", "--label", "x", "vantle1.abc", "extra"},
         "/api/admin/net/join",
         R"({"invite":"vantle1.abc"})"},
        {{"invite", "whatever"}, "/api/admin/net/invite", "{}"},
        {{"control", "start"}, "/api/admin/net/control", "{}"},
        {{"control", "start", "--url", "http://10.0.0.5:8443"},
         "/api/admin/net/control",
         R"({"url":"http://10.0.0.5:8443"})"},
        {{"control", "start", "--internet", "--url"}, "/api/admin/net/control", R"({"scope":"internet"})"},
        {{"control", "start", "--url", "--internet"},
         "/api/admin/net/control",
         R"({"scope":"internet","url":"--internet"})"},
        {{"rename", "연구실", "PC"}, "/api/admin/rename", R"({"name":"연구실 PC"})"},
        // The name goes as typed; the node trims it by the same rule that accepted it here.
        {{"rename", " x "}, "/api/admin/rename", R"({"name":" x "})"},
    };
    StubAdminNode node(
        HTTPServerResponse::json({{"phase", "joined"}, {"machines", nlohmann::json::array()}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Gives the run a data folder with the secret; without it nothing would be sent.
        NodeData data;
        node.replyWith(
            HTTPServerResponse::json({{"phase", "joined"}, {"machines", nlohmann::json::array()}}));
        (void)NetCommandLine::run(c.arguments, data.path(), node.port);
        const auto received = node.received();
        // Guards the indexing below, and shows that the command sends one request only.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, "POST");
        EXPECT_EQ(received[0].path, c.target);
        EXPECT_EQ(received[0].body, c.body);
        EXPECT_EQ(received[0].headers.at("content-type"), "application/json");
        EXPECT_EQ(received[0].headers.at("x-vantle-admin"), "s");
    }
}

TEST(NetCommandLine, ArgumentsThatAreNoCommandFailBeforeAnythingIsRead) {
    const std::string unknown = "알 수 없는 명령이에요. vantle-node만 치면 사용법이 나와요.";
    const std::string nameNeeded =
        "1~40자 이름이 필요해요: vantle-node rename <이름> (예: vantle-node rename \"연구실 PC\")";
    // "start" must directly follow "control", so an option between them makes the command unknown.
    // A name of one blank has nothing left after trimming, 41 characters are one over the limit,
    // and a line break is refused at any length.
    const std::vector<std::pair<Arguments, std::string>> cases{
        {{}, unknown},
        {{"leave"}, unknown},
        {{"Join", "x"}, unknown},
        {{"control"}, unknown},
        {{"control", "stop"}, unknown},
        {{"control", "--internet", "start"}, unknown},
        {{"join"}, "초대 코드가 필요해요: vantle-node join <초대 코드>"},
        // An option's value is no code, nor a name.
        {{"join", "--port", "9000"}, "초대 코드가 필요해요: vantle-node join <초대 코드>"},
        {{"rename"}, nameNeeded},
        {{"rename", "--port", "9000"}, nameNeeded},
        {{"rename", " "}, nameNeeded},
        {{"rename", std::string(41, 'x')}, nameNeeded},
        {{"rename", "두\n줄"}, nameNeeded},
    };
    // The secret is absent on purpose: if the words were checked later, the failure would speak of
    // the secret instead.
    test::DataFolder noSecret;
    StubAdminNode node(HTTPServerResponse::json({}));
    for (const auto& [arguments, failure] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(NetCommandLine::run(arguments, noSecret.path(), node.port),
                  std::unexpected(Failure{failure}));
    }
    EXPECT_TRUE(node.received().empty());
}

TEST(NetCommandLine, AnswersBecomeMessages) {
    const nlohmann::json joined{
        {"phase", "joined"}, {"name", "연구실-pc"}, {"machines", nlohmann::json::array()}};
    // The port and loopback flags are false here, yet no warning is expected in the message,
    // because the scope is local.
    const nlohmann::json control{{"phase", "joined"},
                                 {"machines", nlohmann::json::array()},
                                 {"control",
                                  {{"url", "http://10.0.0.5:8443"},
                                   {"running", true},
                                   {"scope", "local"},
                                   {"mapped", false},
                                   {"loopback", false}}}};
    struct Case {
        Arguments arguments;
        HTTPServerResponse answer;
        NetCommandLine::Result result;
    };
    // A success status with an unreadable body is treated differently by command. join and control
    // start still report success and put "?" where the name or address would be, and rename does
    // not need the body at all. invite fails, since without the code there is nothing to hand on.
    // The expiry "내일" is no date and is shown as it came.
    const std::vector<Case> cases{
        {{"join", "c"},
         HTTPServerResponse::json(joined),
         "기기 네트워크에 들어왔어요. 이 기기 이름: 연구실-pc"},
        {{"join", "c"},
         HTTPServerResponse::json({{"phase", "joined"}, {"machines", nlohmann::json::array()}}),
         "기기 네트워크에 들어왔어요. 이 기기 이름: ?"},
        {{"join", "c"}, HTTPServerResponse::text("not json"), "기기 네트워크에 들어왔어요. 이 기기 이름: ?"},
        {{"join", "c"},
         HTTPServerResponse::text("초대 코드가 만료됐어요", 409),
         std::unexpected(Failure{"초대 코드가 만료됐어요"})},
        {{"invite"},
         HTTPServerResponse::json({{"code", "vantle1.xyz"}, {"expiresAt", "내일"}}),
         "초대 코드: vantle1.xyz\n내일까지 한 번 쓸 수 있어요. 들어올 기기에서 vantle-node join <초대 "
         "코드>를 "
         "실행하세요."},
        {{"invite"},
         HTTPServerResponse::json({{"code", "vantle1.xyz"}}),
         std::unexpected(Failure{"초대 코드를 읽지 못했어요"})},
        {{"invite"}, HTTPServerResponse::text("[]"), std::unexpected(Failure{"초대 코드를 읽지 못했어요"})},
        {{"invite"},
         HTTPServerResponse::text("", 409),
         std::unexpected(Failure{"노드가 거절했어요 (HTTP 409)"})},
        {{"control", "start"},
         HTTPServerResponse::json(control),
         "이 기기를 제어 PC로 켰어요: http://10.0.0.5:8443\n" + controlLast},
        {{"control", "start"},
         HTTPServerResponse::json(joined),
         "이 기기를 제어 PC로 켰어요: ?\n" + controlLast},
        {{"control", "start"},
         HTTPServerResponse::text("{"),
         "이 기기를 제어 PC로 켰어요: ?\n" + controlLast},
        {{"rename", "연구실", "PC"},
         HTTPServerResponse::text("whatever"),
         "이 기기 이름을 '연구실 PC'(으)로 바꿨어요. 다른 기기 화면에는 1분 안에 보여요."},
        {{"rename", "x"},
         HTTPServerResponse::text("권한이 없어요", 403),
         std::unexpected(Failure{"권한이 없어요"})},
    };
    StubAdminNode node(StubAdminNode::silent());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments) + " answered " + c.answer.body);
        NodeData data;
        node.replyWith(c.answer);
        // The port is given both as an option and as a parameter here, so these cases also show
        // that the option's words disturb no command.
        EXPECT_EQ(NetCommandLine::run(at(node, c.arguments), data.path(), node.port), c.result);
    }
}

TEST(NetCommandLine, TheSharedRulesHoldForEveryCommand) {
    StubAdminNode node(HTTPServerResponse::json({}));
    for (const Arguments& arguments : {Arguments{"join", "c"}, Arguments{"invite"},
                                       Arguments{"control", "start"}, Arguments{"rename", "x"}}) {
        SCOPED_TRACE(arguments[0]);
        test::DataFolder noSecret;
        // The words are valid and the stub is listening, so the absent secret is the only thing
        // that can stop the run.
        EXPECT_EQ(NetCommandLine::run(arguments, noSecret.path(), node.port),
                  std::unexpected(Failure{"노드를 한 번 켠 뒤에 다시 해 주세요."}));
        // The secret is still absent, so this failure shows that the port is checked first. The
        // number has to be checked before it is narrowed to 16 bits, where 70000 would become 4464
        // and pass as a valid port.
        EXPECT_EQ(NetCommandLine::run(arguments, noSecret.path(), 70000),
                  std::unexpected(Failure{"포트는 1~65535예요: 70000"}));
        EXPECT_TRUE(node.received().empty());

        // With a secret in place and no port passed, the port must be taken from run.json. Nothing
        // listens on it, and the failure is compared with the one for that very port, which proves
        // where the number came from.
        NodeData data;
        const std::uint16_t closed = test::closedPort();
        data.write("run.json", R"({"port":)" + std::to_string(closed) + "}");
        EXPECT_EQ(NetCommandLine::run(arguments, data.path(), std::nullopt),
                  std::unexpected(Failure{test::connectionFailure(closed)}));
    }
}

TEST(NetCommandLine, AnInvitesExpiryIsShownInTheLocalTimeZone) {
    // Nine hours are added for Seoul, 09:30 to 18:30. Seconds are cut off, not rounded: 09:30:59
    // at +09:00 is 00:30 in UTC. The third case crosses a year: 23:59 at -01:00 is 00:59 UTC on
    // January 1, thus 09:59 in Seoul.
    EXPECT_EQ(NetCommandLine::expiry("2026-12-13T09:30:00Z", "Asia/Seoul"), "2026-12-13 18:30");
    EXPECT_EQ(NetCommandLine::expiry("2026-12-13T09:30:59+09:00", "UTC"), "2026-12-13 00:30");
    EXPECT_EQ(NetCommandLine::expiry("2026-12-31T23:59:00-01:00", "Asia/Seoul"), "2027-01-01 09:59");
    // Text in any other form comes back untouched instead of failing: no offset, a blank in place
    // of the T, fractional seconds, month 13, or a letter after the Z.
    for (const char* notADateTime :
         {"", "내일", "2026-12-13", "2026-12-13T09:30:00", "2026-12-13 09:30:00Z", "2026-12-13T09:30:00.5Z",
          "2026-13-13T09:30:00Z", "2026-12-13T09:30:00Zx"})
        EXPECT_EQ(NetCommandLine::expiry(notADateTime, "UTC"), notADateTime);

    // Without a zone named, this machine's zone, as the C library sees it too.
    const std::time_t instant = 1'797'154'200; // 2026-12-13T09:30:00Z
    // Copied at once because localtime returns a pointer to storage that later calls may
    // overwrite.
    const std::tm local = *std::localtime(&instant);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M", &local);
    EXPECT_EQ(NetCommandLine::expiry("2026-12-13T09:30:00Z"), expected);
}

TEST(NetCommandLine, AnInternetControlPCSaysHowFarItIsReachable) {
    using Control = WireNet::Control;
    // Sets the address and scope on a copy, so a case lists only the fields that matter to it; an
    // address set in the case would be replaced.
    const auto internet = [](Control control) {
        control.url = "http://203.0.113.7:9443";
        control.scope = WireNet::Scope::internet;
        return control;
    };
    struct Case {
        std::optional<Control> control;
        std::vector<std::string> middle;
    };
    const std::vector<Case> cases{
        {std::nullopt, {}},
        {Control{.url = "http://10.0.0.5:8443",
                 .localURL = "http://10.0.0.5:8443",
                 .mapped = false,
                 .loopback = false,
                 .previousURL = "x"},
         {}},
        {internet({}), {}},
        {internet({.mapped = true, .loopback = true}), {}},
        {internet({.localURL = "http://192.168.0.10:9443",
                   .mapped = false,
                   .loopback = false,
                   .previousURL = "http://198.51.100.1:9443"}),
         {"이 네트워크 주소: http://192.168.0.10:9443",
          "공인 주소가 바뀌었어요(http://198.51.100.1:9443 → http://203.0.113.7:9443). 다른 기기를 다시 "
          "초대해 "
          "주세요.",
          "공유기 포트를 자동으로 열지 못했어요. 공유기 설정에서 TCP 9443·UDP 3478을 이 기기(192.168.0.10)로 "
          "열어 "
          "주세요.",
          "공유기가 안쪽 되돌아가기를 지원하지 않아요. 같은 네트워크의 다른 기기는 이 주소로 들어오지 못할 "
          "수 "
          "있어요."}},
        {internet({.mapped = false}),
         {"공유기 포트를 자동으로 열지 못했어요. 공유기 설정에서 TCP 9443·UDP 3478을 이 기기(이 기기)로 열어 "
          "주세요."}},
    };
    for (const Case& c : cases) {
        // Without control data the first line shows "?" for the address, the same as for an answer
        // that could not be read.
        std::string expected = "이 기기를 제어 PC로 켰어요: " + (c.control ? c.control->url : "?");
        for (const std::string& line : c.middle)
            expected += "\n" + line;
        EXPECT_EQ(NetCommandLine::controlStarted(c.control), expected + "\n" + controlLast);
    }

    // The router's port comes from the address, 8443 when it names none; the host from the local one.
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> addresses{
        {"http://203.0.113.7", "http://[fd00::5]:8443/x", "TCP 8443·UDP 3478을 이 기기(fd00::5)로"},
        {"https://a.example:10443/path", "http://user@host.lan", "TCP 10443·UDP 3478을 이 기기(host.lan)로"},
        {"not a url", "also not", "TCP 8443·UDP 3478을 이 기기(이 기기)로"},
        {"http://x:", "http://:8443", "TCP 8443·UDP 3478을 이 기기(이 기기)로"},
    };
    for (const auto& [url, localURL, part] : addresses) {
        // mapped is false so that the note about the router appears, the one that shows both port
        // and host.
        const Control control{
            .url = url, .scope = WireNet::Scope::internet, .localURL = localURL, .mapped = false};
        EXPECT_NE(NetCommandLine::controlStarted(control).find(part), std::string::npos) << url;
    }
}

} // namespace vantle::NetCommandLineTests
