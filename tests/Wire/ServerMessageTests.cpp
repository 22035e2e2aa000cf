/*
 * Checks the messages a node sends, together with the binary frames for terminal data. Small
 * functions build sample values, goldenMessages() puts them into one message per kind, and
 * goldenLines() reads the matching texts from a fixture. The tests pair the two by index, once
 * encoding and once decoding, so list and fixture must keep the same order. Further tests cover
 * lenient and failing input, numbers that JSON cannot hold and the layout of a frame.
 */
#include "PythonPeer.h"
#include "Support/TestsPath.h"
#include "Wire/ServerMessage.h"
#include "Wire/TerminalFrame.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vantle::ServerMessageTests {
namespace {

using Message = ServerMessage;
const UUID a = *UUID::parse("00112233-4455-6677-8899-aabbccddeeff");
const UUID b = *UUID::parse("FFEEDDCC-BBAA-9988-7766-554433221100");

// A running tool has a diff but no result. finishedAgent() is the reverse, so between them the
// golden text shows these optional fields both present and absent.
WireTool runningEdit() {
    WireTool tool{.id = "t1", .toolUseID = "toolu_1", .name = "Edit", .displayName = "편집",
                  .title = "src/a.cpp", .isError = false, .running = true};
    tool.diff = std::vector<WireHunk>{{std::nullopt,
                                       {{WireDiffLine::Kind::removed, "old"}, {WireDiffLine::Kind::added, "new"}}}};
    return tool;
}

// The running flag is left at its default. The agent call is set but empty, which has to stay
// different from having none, because the decoded message is compared with this one.
WireTool finishedAgent() {
    WireTool tool{.id = "t2", .toolUseID = "toolu_2", .name = "Task", .displayName = "에이전트",
                  .title = "조사", .result = "끝", .isError = false};
    tool.agent = WireAgentCall{};
    return tool;
}

// The id b serves as session, setup terminal and shell at once. The two dates differ on purpose of
// form: one is a whole number of milliseconds and one ends in .5, so both ways of writing a number
// occur.
WireState state() {
    WireSession session{.id = b, .title = "첫 질문", .display = {WireDisplay::State::awaitingPermission, 2},
                        .runningAgents = 1};
    WireWorkspace workspace{.id = a, .name = "proj", .folderPath = "/home/u/proj", .branch = "main",
                            .sessions = {session}};
    WireUsage usage{.week = WireLimit{37, WireDate{1700000000000}}, .checkedAt = WireDate{1700000000123.5}};
    return WireState{.nodeID = a,
                     .nodeName = "PC",
                     .os = "Linux",
                     .setup = WireState::Setup::notLoggedIn,
                     .usage = usage,
                     .workspaces = {workspace},
                     .setupTerminal = b,
                     .shells = std::vector<WireShell>{{b, "bash"}}};
}

WireSessionDetail detail() {
    WirePermission permission{.id = b, .toolName = "Bash", .displayName = "명령", .title = "ls /tmp",
                              .command = "ls /tmp"};
    // The null here is a value inside free JSON and must survive, unlike an absent field, which
    // leaves no key. The array mixes 1.0, which is written without a fraction, with 2.5, which
    // keeps it.
    permission.input = WireJSON(WireJSON::Object{{"command", "ls /tmp"}, {"timeout", nullptr},
                                                 {"x", WireJSON(WireJSON::Array{1.0, 2.5})}});
    WireAgent agent{.id = "ag1", .depth = 0, .type = "Explore", .status = "running",
                    .startedAt = WireDate{1700000000000}, .toolCount = 3, .currentTool = "읽기 a.txt"};
    // The skipped byte count is the largest unsigned 64-bit value, 2^64 - 1. A double cannot hold
    // it exactly and would round it up to 2^64, so the golden text and the round trip both fail if
    // the number ever passes through one.
    return WireSessionDetail{.id = a,
                             .permissions = {permission},
                             .status = WireStatus{},
                             .agents = {agent},
                             .changes = {"/home/u/proj/a.txt"},
                             .hint = WireHint{WireHint::Kind::blankScreen},
                             .skippedBytes = 18446744073709551615ULL,
                             .malformedLines = 2};
}

WireControlReport report() {
    return WireControlReport{.verdict = "needsConfirmation", .reasons = {"udp"}, .localTCPPort = 7780};
}

WireNet net() {
    WireNet net{.phase = WireNet::Phase::joined, .name = "pc-1"};
    net.control = WireNet::Control{.url = "https://1.2.3.4:8443", .running = true,
                                   .scope = WireNet::Scope::internet, .mapped = false};
    net.machines = {{.id = "m1", .name = "laptop", .os = "", .online = true, .direct = false, .relay = "fra"}};
    net.web = WireNet::Web{.enabled = true, .status = WireNet::Web::Status::online};
    net.account = WireNet::Account{"me@example.com"};
    return net;
}

// One message of every kind, in declaration order, beside the golden text in
// tests/fixtures/wire/server-messages.jsonl that each must encode to, byte for byte.
std::vector<Message> goldenMessages() {
    WireHello hello{.nodeID = a, .name = "PC", .os = "Linux", .version = "1.3.0", .protocolVersion = 1,
                    .home = "/home/u", .roots = {"/home/u", "/"}};
    hello.models = {{"opus", "Opus", "가장 뛰어난 모델", "/model opus"}};
    hello.permissionModes = {{"plan", "계획"}};
    hello.efforts = {{"high", "높음", std::nullopt, "/effort high"}};
    hello.features = std::vector<std::string>{"shells", "import"};
    hello.viaPeer = true;
    // The line break and the quotes force escapes, while the Korean letters around them bring in
    // text beyond ASCII.
    WireSegment user{.id = "u1", .kind = WireSegment::Kind::user, .text = "고쳐 줘\n\"따옴표\""};
    WireSegment tools{.id = "t1", .kind = WireSegment::Kind::tools, .summary = "도구 2번 · 기타 2",
                      .tools = std::vector<WireTool>{runningEdit(), finishedAgent()}};
    // The position of each message must equal its index in Message::Kind, so a new kind needs its
    // message here and its line in the fixture at the same place. The two file entries swap which
    // of their optional values is absent, and the 0 in the second must not be taken for a missing
    // one.
    return {
        {Message::Hello{hello}},
        {Message::Unauthorized{"토큰이 맞지 않아요"}},
        {Message::State{state()}},
        {Message::Chat{a, {1, {user, tools}, 3}}},
        {Message::Session{detail()}},
        {Message::Files{"r1", "/home/u", {{"d", "/home/u/d", true, std::nullopt, WireDate{2500}},
                                          {"e", "/home/u/e", false, 0, std::nullopt}}}},
        {Message::Commands{a, {{"model", "모델을 바꿔요", true}}}},
        {Message::Error{"알 수 없는 메시지예요"}},
        {Message::ControlCheck{{false, false, report(), "vantle-net이 결과 없이 끝났어요 (코드 3)"}}},
        {Message::Net{net()}},
        {Message::NetInvite{{"vantle1.abc", "2026-12-12T21:00:00+09:00"}}},
        {Message::Unreachable{"연결할 수 없어요"}},
        {Message::Ports{{{a, "m1", "laptop", 22, 40022, "ssh", 1}}}},
        {Message::Listening{"r2", {{5432, "postgres", "127.0.0.1"}}}},
        {Message::AgentChat{a, "ag1", ChatDelta::whole({})}},
        {Message::NodeSettings{{.effort = "max", .allowBypassPermissions = true}}},
        {Message::Unknown{"later"}},
        {Message::Pong{}},
    };
}

// A file that cannot be opened gives no lines rather than an error; the size checks in the tests
// then fail.
std::vector<std::string> goldenLines() {
    std::ifstream file(test::testsPath("fixtures/wire/server-messages.jsonl"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST(ServerMessage, EveryKindEncodesToItsGoldenText) {
    const auto messages = goldenMessages();
    const auto lines = goldenLines();
    // The sizes must agree before the loop, which reads both lists by one index. Together with the
    // index check inside it, this proves that every kind occurs exactly once.
    ASSERT_EQ(messages.size(), std::variant_size_v<Message::Kind>);
    ASSERT_EQ(lines.size(), messages.size());
    for (std::size_t index = 0; index < messages.size(); ++index) {
        EXPECT_EQ(messages[index].kind.index(), index);
        EXPECT_EQ(messages[index].encoded(), lines[index]) << messages[index].type();
    }
}

TEST(ServerMessage, GoldenTextsDecodeBackToTheirMessages) {
    const auto messages = goldenMessages();
    const auto lines = goldenLines();
    ASSERT_EQ(lines.size(), messages.size());
    for (std::size_t index = 0; index < messages.size(); ++index) {
        auto decoded = Message::decode(lines[index]);
        ASSERT_TRUE(decoded) << lines[index] << ": " << decoded.error().what();
        // Messages are compared here, not texts, so a field that decoding drops or fills in
        // wrongly shows up even when encoding is right.
        EXPECT_EQ(*decoded, messages[index]) << lines[index];
    }
}

// Python's json module reads every golden text and writes it back identically: compact, keys
// sorted, "/" unescaped, whole numbers without a fraction, no null for an absent value.
TEST(ServerMessage, PythonFindsEveryGoldenTextCanonical) {
    std::string input;
    for (const Message& message : goldenMessages())
        input += message.encoded() + "\n";
    auto output = test::runPythonPeer("check_canonical.py", input);
    EXPECT_EQ(output.exitCode, 0) << output.standardOutput << output.standardError;
}

TEST(ServerMessage, DecodingOnTheDeviceSide) {
    // An expected nullopt means that decoding must fail. A missing or null reason or message
    // becomes "", and a type in other letter case becomes an Unknown. A chat without its total, an
    // invite that has only its code, a null list of ports and a protocol version of 1.5 are all
    // errors.
    const std::pair<const char*, std::optional<Message>> rows[] = {
        {R"({"type":"unauthorized"})", Message{Message::Unauthorized{""}}},
        {R"({"type":"unreachable","reason":null})", Message{Message::Unreachable{""}}},
        {R"({"type":"error"})", Message{Message::Error{""}}},
        {R"({"type":"files","request":"r","path":"/","entries":[],"error":"없어요"})",
         Message{Message::Files{"r", "/", {}, "없어요"}}},
        {R"({"type":"Pong"})", Message{Message::Unknown{"Pong"}}},
        {R"({"type":"chat","session":"00112233-4455-6677-8899-aabbccddeeff","from":0,"segments":[]})",
         std::nullopt},
        {R"({"type":"netInvite","code":"c"})", std::nullopt},
        {R"({"type":"ports","ports":null})", std::nullopt},
        {R"({"type":"hello","hello":{"nodeID":"00112233-4455-6677-8899-aabbccddeeff","name":"n","os":"o",)"
         R"("version":"v","protocolVersion":1.5,"home":"/","roots":[],"models":[],"permissionModes":[],)"
         R"("efforts":[]}})",
         std::nullopt},
        {R"({"reason":"x"})", std::nullopt},
        {R"({"type":7})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        auto decoded = Message::decode(text);
        // The failing rows must be handled first, because the last branch dereferences the
        // expected message as well as the decoded one.
        if (!expected)
            EXPECT_FALSE(decoded) << text;
        else if (!decoded)
            ADD_FAILURE() << text << ": " << decoded.error().what();
        else
            EXPECT_EQ(*decoded, *expected) << text;
    }
}

TEST(ServerMessage, NonFiniteNumbersAreNotSent) {
    WireFileEntry entry{"x", "/x", false, std::nullopt, WireDate{std::numeric_limits<double>::infinity()}};
    const Message files{Message::Files{"r", "/", {entry}}};
    // JSON has no way to write infinity, so encoding throws instead of producing a text that a
    // reader would refuse.
    EXPECT_THROW(files.encoded(), JSONText::UnrepresentableNumber);
}

// A frame is the 16 bytes of the id followed directly by the data, with no length or separator, so
// the data runs to the end.
TEST(TerminalFrame, CarriesTheSessionAsRawBytesThenTheData) {
    const UUID session = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
    const std::string frame = TerminalFrame::encode(session, "AB");
    // The length of 18 is given because the first byte is zero, which would otherwise end the
    // string at once. The literal is split before "AB" since A and B are hex digits and would be
    // read as part of the escape \xFF.
    EXPECT_EQ(frame, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF"
                                 "AB",
                                 18));
    EXPECT_EQ(TerminalFrame::decode(frame), (TerminalFrame{session, "AB"}));
    // Sixteen bytes are a complete frame with empty data; fifteen cannot hold the id and give
    // nothing.
    EXPECT_EQ(TerminalFrame::decode(frame.substr(0, 16)), (TerminalFrame{session, ""}));
    EXPECT_EQ(TerminalFrame::decode(frame.substr(0, 15)), std::nullopt);
    EXPECT_EQ(TerminalFrame::decode(""), std::nullopt);
}

} // namespace
} // namespace vantle::ServerMessageTests
