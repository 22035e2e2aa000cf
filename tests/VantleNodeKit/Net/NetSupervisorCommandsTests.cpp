/*
 * Checks what the supervisor's commands answer and what they leave behind, with fake helpers and a
 * manual clock. A large table covers commands that are refused or have nothing to do; the tests
 * after it follow a join through success, failure, timeout and an interrupting leave, and then the
 * making of invites. Commands that finish at once go through perform, while begin returns a
 * pending result that stays empty until the supervisor answers. Tests that move the clock first
 * wait for the launch, so that the helper is running when time passes.
 */
#include "NetSupervisorHarness.h"

namespace vantle::NetSupervisorCommandsTests {

using test::done;
using test::failed;
using test::NetSupervisorHarness;
using test::readFile;
using test::says;
using test::writeFile;
using namespace std::chrono_literals;

namespace {

using Phase = WireNet::Phase;

// Seeds account.json where a test needs a PC that already has an account.
const std::string account = R"({"email":"kim@example.com","network":"kim-net"})";

} // namespace

// Commands that are refused, or that have nothing to do, leave the helpers and the files as they were.
TEST(NetSupervisor, CommandsRefusedOrWithNothingToDoChangeNothing) {
    using Files = std::map<std::string, std::string>;
    // The place of the file decides the role: the same content makes a PC a member as
    // net/control.json and a control PC as net.json.
    const Files member{{"net/control.json", NetSupervisorHarness::memberFile}};
    const Files control{{"net.json", NetSupervisorHarness::memberFile}};
    const NetCommand::Login login{"vantle1.abc", "kim@example.com", "kim-net", std::nullopt};
    struct Case {
        const char* name;
        // Names relative to the data folder, with their contents. The same map later tells which
        // files must still exist.
        Files files;
        NetCommand::Kind command;
        NetSupervisor::Result reply;
    };
    // Each reply is compared as a whole, so the rows also fix which check comes first. An invite
    // with spaces around it gets as far as the membership check, while VANTLE1.abc already fails
    // on its prefix. The rows ending in done() ask for what is already so: the control PC's own
    // address with a newline, a blank address with its own scope, or switching off web use that
    // was not on.
    const Case cases[] = {
        {"an invite whose prefix differs in case",
         {},
         NetCommand::Join{"VANTLE1.abc"},
         failed("Vantle Code 초대 코드가 아니에요 (vantle1.로 시작해요)")},
        {"a join while a member whose helper is not running", member, NetCommand::Join{" vantle1.abc\n"},
         failed("이미 기기 네트워크에 들어가 있어요. 다른 기기 네트워크로 옮기려면 먼저 나가 주세요.")},
        {"an invite asked of a PC that is not the control PC",
         {},
         NetCommand::Invite{},
         failed("이 기기는 제어 PC가 아니에요. 초대 코드는 제어 PC에서 만들어요.")},
        {"an invite before the control server is ready", control, NetCommand::Invite{},
         failed("제어 서버가 아직 준비되지 않았어요. 잠시 뒤에 다시 해 주세요.")},
        {"stopping the control server of a PC that runs none",
         {},
         NetCommand::StopControl{},
         failed("이 기기는 제어 PC가 아니에요")},
        {"a control PC asked of a PC with an account",
         {{"net/control.json", NetSupervisorHarness::memberFile}, {"account.json", account}},
         NetCommand::StartControl{},
         failed("Vantle Code 계정으로 로그인한 기기는 제어 PC로 켤 수 없어요. 직접 운영하려면 먼저 "
                "로그아웃해 주세요.")},
        {"a control address that is not one",
         {},
         NetCommand::StartControl{" ftp://192.168.0.10 "},
         failed("제어 PC 주소가 이상해요: ftp://192.168.0.10 (예: http://192.168.0.10:8443)")},
        {"a control PC reachable from outside asked of a member", member,
         NetCommand::StartControl{std::nullopt, WireNet::Scope::internet},
         failed("이미 기기 네트워크에 들어가 있어요. 밖에서도 찾아오는 제어 PC로 켜려면 먼저 나가 주세요.")},
        {"a control PC at another address than the member's network", member,
         NetCommand::StartControl{"http://10.0.0.7:8443"},
         failed("다른 제어 PC(http://192.168.0.10:8443)의 기기 네트워크에 들어가 있어요. 이 기기를 제어 PC로 "
                "켜려면 먼저 나가 주세요.")},
        {"the control PC asked for another address", control,
         NetCommand::StartControl{"http://10.0.0.7:8443"},
         failed("이미 제어 PC예요 (http://192.168.0.10:8443). 주소를 바꾸려면 먼저 제어 PC를 꺼 주세요.")},
        {"the control PC asked for another reach", control,
         NetCommand::StartControl{std::nullopt, WireNet::Scope::internet},
         failed("이미 같은 네트워크의 제어 PC예요. 바꾸려면 먼저 기기 네트워크에서 나가 주세요 (다른 기기는 "
                "다시 "
                "초대해야 해요).")},
        {"the control PC asked again for its own address", control,
         NetCommand::StartControl{"http://192.168.0.10:8443\n"}, done()},
        {"the control PC asked again for its own reach", control,
         NetCommand::StartControl{"  ", WireNet::Scope::local}, done()},
        {"web use before this PC's key is known",
         {},
         NetCommand::EnableWeb{test::certificate("node", "KEY")},
         failed("인증서의 키가 이 PC 키와 달라요. 다시 로그인해 주세요.")},
        {"a certificate that does not read",
         {},
         NetCommand::EnableWeb{"not a certificate"},
         failed("홈페이지에서 쓰기 인증서를 읽지 못했어요")},
        {"a certificate for something other than a node, by one letter's case",
         {},
         NetCommand::EnableWeb{test::certificate("Node", "KEY")},
         failed("이 PC용 인증서가 아니에요")},
        {"web use switched off when it was not on", {}, NetCommand::DisableWeb{}, done()},
        {"a login with a network name in capitals",
         {},
         NetCommand::Login{"vantle1.abc", "kim@example.com", "Kim-net", std::nullopt},
         failed("Vantle Code 계정 정보가 이상해요. 다시 로그인해 주세요.")},
        {"a login with an email that is none",
         {},
         NetCommand::Login{"vantle1.abc", "kim at example.com", "kim-net", std::nullopt},
         failed("Vantle Code 계정 정보가 이상해요. 다시 로그인해 주세요.")},
        {"a login with something else than an invite",
         {},
         NetCommand::Login{"abc", "kim@example.com", "kim-net", std::nullopt},
         failed("Vantle Code 초대 코드가 아니에요 (vantle1.로 시작해요)")},
        {"a login on the control PC", control, login,
         failed("이 기기는 직접 운영하는 제어 PC라 Vantle Code 계정으로 로그인할 수 없어요. 계정으로 쓰려면 "
                "먼저 "
                "기기 네트워크에서 나가 주세요.")},
        {"a login with a certificate for another key",
         {},
         NetCommand::Login{"vantle1.abc", "kim@example.com", "kim-net", test::certificate("node", "KEY")},
         failed("인증서의 키가 이 PC 키와 달라요. 다시 로그인해 주세요.")},
        {"a logout on the control PC", control, NetCommand::Logout{},
         failed(
             "이 기기는 직접 운영하는 제어 PC예요. 그만 쓰려면 [기기 네트워크에서 나가기]를 눌러 주세요.")},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        for (const auto& [name, bytes] : c.files)
            harness.write(name, bytes);
        harness.start();
        // Each of the two files brings up one helper at start, and contains gives 0 or 1. A member
        // row gives 0 + 1 = 1, and a row without files gives 0.
        const std::size_t started = c.files.contains("net.json") + c.files.contains("net/control.json");
        // Wait for the launches that the start itself causes. One that came late would otherwise
        // look like the command's doing.
        ASSERT_TRUE(harness.settleLaunches(started)) << c.name;

        EXPECT_EQ(harness.perform(c.command), c.reply) << c.name;
        EXPECT_EQ(harness.launches().size(), started) << c.name;
        // Existence must match the seeded files both ways: a refused command may neither delete
        // what was there nor leave a new file behind.
        for (const char* file : {"net.json", "net/control.json", "account.json", "relay.cert"})
            EXPECT_EQ(std::filesystem::exists(harness.data / file), c.files.contains(file))
                << c.name << ": " << file;
    }
}

TEST(NetSupervisor, JoiningWithAnInviteThenLeaving) {
    NetSupervisorHarness harness;
    harness.start({{"join", harness.joinsThenWaits()}});

    // Tabs, spaces and line ends around a pasted invite are trimmed before it reaches the helper.
    EXPECT_EQ(harness.perform(NetCommand::Join{"\t vantle1.abc\r\n"}), done());
    ASSERT_EQ(harness.launches().size(), 1u);
    EXPECT_EQ(harness.launches()[0]["env"]["VANTLE_INVITE"], "vantle1.abc");
    EXPECT_EQ(harness.states().back().phase, Phase::joined);
    EXPECT_EQ(harness.perform(NetCommand::Join{"vantle1.other"}),
              failed("이미 기기 네트워크에 들어가 있어요. 다른 기기 네트워크로 옮기려면 먼저 나가 주세요."));

    // A join by invite stores no account, so one is put here by hand to show that leaving removes
    // it too.
    harness.write("account.json", account);
    EXPECT_EQ(harness.perform(NetCommand::Leave{}), done());
    EXPECT_EQ(harness.supervisor->joinHelper(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(harness.data / "net"));
    EXPECT_FALSE(std::filesystem::exists(harness.data / "account.json"));
    // The window belonged to the join helper that has just been stopped, so the hub must not go on
    // pointing at it.
    EXPECT_EQ(harness.supervisor->hub().window(), std::nullopt);
    EXPECT_EQ(harness.supervisor->current(), WireNet::off());
    EXPECT_NE(harness.log().find(" INFO 기기 네트워크에서 나왔어요\n"), std::string::npos) << harness.log();
    // A member no more: nothing is restarted.
    harness.executor.advance(60s);
    EXPECT_EQ(harness.launches().size(), 1u);
}

TEST(NetSupervisor, AJoinThatFailsSaysWhy) {
    struct Case {
        const char* name;
        // None means that no helper program is found, which has to fail the join without a launch.
        std::optional<std::string> helper;
        nlohmann::json script;
        std::string message;
    };
    // An error event wins over the exit code: the first row exits with 3 too, but the reply is the
    // helper's own message. The code is named when the helper said nothing.
    const Case cases[] = {
        {"the helper's last error",
         NetSupervisorHarness::fakeHelper,
         {says({{"event", "error"}, {"message", "초대 코드가 만료됐어요"}}), {{"exit", 3}}},
         "초대 코드가 만료됐어요"},
        {"the helper's end",
         NetSupervisorHarness::fakeHelper,
         {{{"exit", 3}}},
         "기기 네트워크 도우미가 끝났어요 (코드 3)"},
        {"no helper", std::nullopt, nlohmann::json::array(),
         "네트워크 도우미(vantle-net)를 찾지 못했어요. 노드와 같은 폴더에 두거나 VANTLE_NET_PATH를 설정해 "
         "주세요."},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        harness.helper = c.helper;
        harness.start(c.script);
        EXPECT_EQ(harness.perform(NetCommand::Join{"vantle1.abc"}), failed(c.message)) << c.name;
        // The reason stays in the state as well as in the reply, so devices that did not send the
        // command can show it.
        EXPECT_EQ(harness.supervisor->current(), (WireNet{.phase = Phase::off, .message = c.message}))
            << c.name;
        // A failed join must not leave the membership folder, since a control.json in it would
        // make this PC count as a member.
        EXPECT_FALSE(std::filesystem::exists(harness.data / "net")) << c.name;
    }
}

TEST(NetSupervisor, AJoinThatTakesTooLongLeavesTheHelperTrying) {
    NetSupervisorHarness harness;
    // This helper keeps running but never reports ready, so the clock alone can end the wait.
    harness.start({{"waitInput", true}});
    const auto result = harness.begin(NetCommand::Join{"vantle1.abc"});
    ASSERT_TRUE(harness.settleLaunches(1));
    // One second before the limit there must be no answer yet; the next second reaches joinWait
    // exactly and brings the failure.
    harness.executor.advance(NetSupervisor::joinWait - 1s);
    EXPECT_FALSE(*result);
    harness.executor.advance(1s);
    ASSERT_TRUE(harness.settle([&] { return result->has_value(); }));
    EXPECT_EQ(**result, failed("기기 네트워크에 들어가는 데 너무 오래 걸려요. 계속 시도하는 중이에요."));
    // The command has given up but the join has not: the same helper goes on, and the phase stays
    // starting instead of falling back to off.
    EXPECT_NE(harness.supervisor->joinHelper(), nullptr);
    EXPECT_EQ(harness.supervisor->current().phase, Phase::starting);
}

TEST(NetSupervisor, LeavingWhileAJoinWaitsEndsTheJoin) {
    NetSupervisorHarness harness;
    harness.start({{"waitInput", true}});
    const auto joining = harness.begin(NetCommand::Join{"vantle1.abc"});
    ASSERT_TRUE(harness.settleLaunches(1));

    // Leave is accepted while the join is still waiting. It has to stop the helper and also settle
    // the pending join, which would otherwise keep its caller waiting.
    EXPECT_EQ(harness.perform(NetCommand::Leave{}), done());
    ASSERT_TRUE(harness.settle([&] { return joining->has_value(); }, true));
    // The join gets a general failure and not the message with an exit code, because the helper
    // was ended by the leave.
    EXPECT_EQ(**joining, failed("기기 네트워크에 들어가지 못했어요"));
    EXPECT_EQ(harness.supervisor->current(), WireNet::off());
    EXPECT_EQ(harness.log().find("도우미(join)가 끝났어요"), std::string::npos) << harness.log();
}

TEST(NetSupervisor, InvitesComeFromTheControlServer) {
    const nlohmann::json invite{{"code", "vantle1.xyz"}, {"expiresAt", "2026-12-13T10:00:00Z"}};
    struct Case {
        const char* name;
        nlohmann::json steps;
        NetSupervisor::Result reply;
    };
    // What the helper prints counts before its exit code. In the first row the blank line is
    // skipped and the invite is accepted despite exit code 2; in the second the printed message
    // becomes the error; in the third nothing was printed, so the code 1 is named.
    const Case cases[] = {
        {"after an empty line",
         {{{"out", "\n" + invite.dump() + "\n"}}, {{"exit", 2}}},
         NetSupervisor::Reply::invite({"vantle1.xyz", "2026-12-13T10:00:00Z"})},
        {"a helper that says why not",
         {says({{"message", "제어 서버에 닿지 못했어요"}}), {{"exit", 1}}},
         failed("제어 서버에 닿지 못했어요")},
        {"a helper that says nothing", {{{"exit", 1}}}, failed("초대 코드를 받지 못했어요 (코드 1)")},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        harness.makeControlPC();
        // A run of control invite is not among the launches by itself. The record step adds it,
        // which makes the count 2 below: the control server and this run.
        nlohmann::json steps{{{"record", harness.launchesFile().string()}}};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        harness.start({{"control", {says({{"event", "ready"}})}}, {"control invite", steps}});
        // An invite is refused until the control server is running, so the command has to wait for
        // its ready event.
        ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().control->running; })) << c.name;

        EXPECT_EQ(harness.perform(NetCommand::Invite{}), c.reply) << c.name;
        ASSERT_EQ(harness.launches().size(), 2u) << c.name;
        EXPECT_EQ(
            harness.launches()[1]["argv"],
            nlohmann::json({"control", "invite", "--dir", (harness.data / "control").string(), "--json"}))
            << c.name;
        // The environment of the invite helper must not carry VANTLE_MESH_SECRET.
        EXPECT_EQ(harness.launches()[1]["env"].contains("VANTLE_MESH_SECRET"), false) << c.name;
    }
}

} // namespace vantle::NetSupervisorCommandsTests
