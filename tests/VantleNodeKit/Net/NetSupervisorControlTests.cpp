/*
 * Follows a PC through becoming a control PC and ceasing to be one. A start writes net.json,
 * launches the control server and waits for its ready event; a PC that is not yet a member then
 * gets an invite from that server and joins with it. The tests script the fake helpers for each of
 * these stages and check the launches, the settings file, the state and the log. They also cover
 * commands that arrive during a start, a server that does not get ready, unwritable settings, and
 * a stop that leaves the membership alone.
 */
#include "NetSupervisorHarness.h"

namespace vantle::NetSupervisorControlTests {

using test::done;
using test::failed;
using test::NetSupervisorHarness;
using test::readFile;
using test::says;
using test::writeFile;
using namespace std::chrono_literals;

namespace {

using Phase = WireNet::Phase;
using Scope = WireNet::Scope;

// Printed by the fake invite helper. Its code must come back as VANTLE_INVITE when the PC joins
// its own network.
const nlohmann::json invite{{"code", "vantle1.own"}, {"expiresAt", "2026-12-13T10:00:00Z"}};

nlohmann::json settingsFile(const NetSupervisorHarness& harness) {
    return nlohmann::json::parse(readFile(harness.data / "net.json"));
}

// Shortens each launch to its first two arguments, which is enough to tell the helpers apart. The
// join helper has no subcommand, so it shows up as "join --dir".
std::vector<std::string> commandsRun(const NetSupervisorHarness& harness) {
    std::vector<std::string> commands;
    for (const nlohmann::json& launch : harness.launches())
        commands.push_back(launch["argv"][0].get<std::string>() + " " + launch["argv"][1].get<std::string>());
    return commands;
}

} // namespace

TEST(NetSupervisor, StartingTheControlServerChoosesItsAddressAndJoinsItsOwnNetwork) {
    struct Case {
        const char* name;
        bool member;
        NetCommand::StartControl command;
        nlohmann::json settings;           // net.json once started
        std::string url, listen;           // of the control server
        std::vector<std::string> commands; // the helpers run, in order
        nlohmann::json inviteSteps;
        NetSupervisor::Result reply;
        std::string logged;
    };
    const nlohmann::json invites{says(invite), {{"exit", 0}}};
    // The order for a PC that is not a member: the server has to run before it can give an invite,
    // and the join needs that invite.
    const std::vector<std::string> ownNetwork{"control serve", "control invite", "join --dir"};
    const Case cases[] = {
        {"an address given with the internet asked for",
         false,
         {" http://10.0.0.5:9000\n", Scope::internet},
         {{"controlURL", "http://10.0.0.5:9000"}, {"scope", "local"}},
         "http://10.0.0.5:9000",
         ":9000",
         ownNetwork,
         invites,
         done(),
         "이 기기를 제어 PC로 켰어요: http://10.0.0.5:9000\n"},
        {"a blank address",
         false,
         {"   ", Scope::local},
         {{"controlURL", "auto"}, {"scope", "local"}},
         "auto",
         ":8443",
         ownNetwork,
         invites,
         done(),
         "이 기기를 제어 PC로 켰어요: auto\n"},
        {"reachable from outside",
         false,
         {std::nullopt, Scope::internet},
         {{"controlURL", "public"}, {"scope", "internet"}},
         "public",
         ":8443",
         ownNetwork,
         invites,
         done(),
         "이 기기를 제어 PC로 켰어요: public (밖에서도 찾아오게)\n"},
        {"a member taking over its own network",
         true,
         {},
         {{"controlURL", NetSupervisorHarness::memberURL}, {"scope", "local"}},
         NetSupervisorHarness::memberURL,
         ":8443",
         {"join --dir", "control serve"},
         invites,
         done(),
         "이 기기를 제어 PC로 켰어요: http://192.168.0.10:8443\n"},
        {"no invite to join with",
         false,
         {},
         {{"controlURL", "auto"}, {"scope", "local"}},
         "auto",
         ":8443",
         {"control serve", "control invite"},
         {{{"exit", 1}}},
         failed("초대 코드를 받지 못했어요 (코드 1)"),
         "이 기기를 제어 PC로 켰어요: auto\n"},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        if (c.member)
            harness.makeMember();
        // Adds the invite run to the recorded launches, so that it appears in the command order
        // compared below.
        nlohmann::json inviteSteps{{{"record", harness.launchesFile().string()}}};
        inviteSteps.insert(inviteSteps.end(), c.inviteSteps.begin(), c.inviteSteps.end());
        harness.start({{"control", {says({{"event", "ready"}}), {{"waitInput", true}}}},
                       {"control invite", inviteSteps},
                       {"join", harness.joinsThenWaits()}});
        // A member's join helper starts with the supervisor. Waiting for it puts "join --dir"
        // ahead of "control serve" in the launches.
        if (c.member) {
            ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().phase == Phase::joined; }));
        }

        EXPECT_EQ(harness.perform(c.command), c.reply) << c.name;
        EXPECT_EQ(settingsFile(harness), c.settings) << c.name;
        EXPECT_EQ(commandsRun(harness), c.commands) << c.name;
        const auto control = harness.launchOf("control");
        ASSERT_TRUE(control) << c.name;
        EXPECT_EQ((*control)["argv"],
                  nlohmann::json({"control", "serve", "--dir", (harness.data / "control").string(), "--url",
                                  c.url, "--listen", c.listen, "--json", "--parent-stdin"}))
            << c.name;
        EXPECT_NE(harness.log().find(" INFO " + c.logged), std::string::npos) << c.name << "\n"
                                                                              << harness.log();
        const WireNet state = harness.supervisor->current();
        // A failed invite leaves the PC out of the network with the reason in its state, although
        // its settings file was already checked above as written.
        if (c.reply) {
            EXPECT_EQ(state.phase, Phase::joined) << c.name;
        } else {
            EXPECT_EQ(state.phase, Phase::off) << c.name;
            EXPECT_EQ(state.message, c.reply.error().message) << c.name;
        }
        // The member row is left out because its join came before the command and had no invite.
        // The last row has no join at all.
        if (c.commands.back() == "join --dir" && !c.member) {
            const auto join = harness.launchOf("join");
            EXPECT_EQ(join->at("env")["VANTLE_INVITE"], "vantle1.own") << c.name;
            const auto& argv = join->at("argv");
            EXPECT_EQ(argv[7], "--control-url") << c.name;
            EXPECT_EQ(argv[8], "http://127.0.0.1" + c.listen) << c.name;
        }
    }
}

// While the control server starts, the other guarded commands are refused; the rest still answer.
TEST(NetSupervisor, AStartingControlServerHoldsTheOtherGuardedCommands) {
    NetSupervisorHarness harness;
    const auto go = harness.folder / "go";
    // The waitFile step holds the server before its ready event, which keeps the start pending for
    // as long as the test needs.
    harness.start(
        {{"control", {{{"waitFile", go.string()}}, says({{"event", "ready"}}), {{"waitInput", true}}}},
         {"control invite", {says(invite)}},
         {"join", harness.joinsThenWaits()}});
    const auto starting = harness.begin(NetCommand::StartControl{});
    ASSERT_TRUE(harness.settleLaunches(1));

    const std::string busy = "기기 네트워크 작업이 이미 진행 중이에요. 잠시 뒤에 다시 해 주세요.";
    // The busy reply comes before the other checks: an invite, account or role that would be
    // examined otherwise plays no part while the guard is up.
    const NetCommand::Kind held[] = {
        NetCommand::Join{"vantle1.abc"},
        NetCommand::StartControl{},
        NetCommand::Login{"vantle1.abc", "kim@example.com", "kim-net", std::nullopt},
        NetCommand::Logout{},
    };
    for (const NetCommand::Kind& command : held)
        EXPECT_EQ(harness.perform(command), failed(busy)) << NetCommand{command}.type();
    // An invite request is not held by the guard. It gets its own answer, that the server is not
    // ready.
    EXPECT_EQ(harness.perform(NetCommand::Invite{}),
              failed("제어 서버가 아직 준비되지 않았어요. 잠시 뒤에 다시 해 주세요."));
    EXPECT_FALSE(*starting);

    writeFile(go, "");
    ASSERT_TRUE(harness.settle([&] { return starting->has_value(); }, true));
    EXPECT_EQ(**starting, done());
    // The control server and the join. The invite run has no record step here, so it is not
    // counted.
    EXPECT_EQ(harness.launches().size(), 2u);
    // The guard is down again.
    EXPECT_EQ(harness.perform(NetCommand::Join{"vantle1.abc"}),
              failed("이미 기기 네트워크에 들어가 있어요. 다른 기기 네트워크로 옮기려면 먼저 나가 주세요."));
}

TEST(NetSupervisor, AControlServerThatDoesNotGetReadyIsGivenUp) {
    struct Case {
        const char* name;
        nlohmann::json script;
        // How far the clock must move before the answer comes. Zero means that the helper's own
        // end brings it.
        Executor::Duration waited;
        std::string message;
    };
    const Case cases[] = {
        {"it never says ready",
         {{{"waitInput", true}}},
         NetSupervisor::serveWait,
         "제어 서버를 켜지 못했어요: 제어 서버가 60초 안에 준비되지 않았어요"},
        {"it ends first", {{{"exit", 4}}}, 0s, "제어 서버를 켜지 못했어요: 제어 서버가 끝났어요 (코드 4)"},
        {"it says why and ends",
         {says({{"event", "error"}, {"message", "포트 8443을 쓸 수 없어요"}}), {{"exit", 4}}},
         0s,
         "제어 서버를 켜지 못했어요: 포트 8443을 쓸 수 없어요"},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        harness.start({{"control", c.script}});
        const auto result = harness.begin(NetCommand::StartControl{});
        ASSERT_TRUE(harness.settleLaunches(1)) << c.name;
        // The start must still be pending one second before serveWait and fail once the full time
        // has passed.
        if (c.waited > 0s) {
            harness.executor.advance(c.waited - 1s);
            EXPECT_FALSE(*result) << c.name;
            harness.executor.advance(1s);
        }
        ASSERT_TRUE(harness.settle([&] { return result->has_value(); }, true)) << c.name;
        EXPECT_EQ(**result, failed(c.message)) << c.name;
        // The settings are written before the server is launched, so giving up has to take them
        // back. Otherwise this PC would still count as a control PC.
        EXPECT_FALSE(std::filesystem::exists(harness.data / "net.json")) << c.name;
        EXPECT_EQ(harness.supervisor->controlServer(), nullptr) << c.name;
        EXPECT_EQ(harness.supervisor->current(), (WireNet{.phase = Phase::off, .message = c.message}))
            << c.name;
        // Given up, not restarted.
        harness.executor.advance(60s);
        EXPECT_TRUE(harness.settleLaunches(1)) << c.name;
    }
}

TEST(NetSupervisor, ANetSettingsFileThatCannotBeWrittenStartsNothing) {
    NetSupervisorHarness harness;
    // Writing a file below net.json turns that name into a folder, so the settings cannot be
    // written there as a file.
    harness.write("net.json/in-the-way", "");
    harness.start();
    const NetSupervisor::Result result = harness.perform(NetCommand::StartControl{});
    ASSERT_FALSE(result);
    // The fixed part of the message is compared and the detail after the colon is left open.
    EXPECT_TRUE(result.error().message.starts_with("제어 PC 설정(net.json)을 쓰지 못했어요: "))
        << result.error().message;
    EXPECT_EQ(harness.launches().size(), 0u);
    // The failed start must not leave the PC half a control PC: a stop is answered as on a PC that
    // was never one.
    EXPECT_EQ(harness.perform(NetCommand::StopControl{}), failed("이 기기는 제어 PC가 아니에요"));
}

TEST(NetSupervisor, StoppingTheControlServerKeepsTheMembership) {
    NetSupervisorHarness harness;
    harness.makeControlPC();
    harness.makeMember();
    harness.start({{"control", {says({{"event", "ready"}}), {{"waitInput", true}}}},
                   {"join", {says(NetSupervisorHarness::readyLine), {{"waitInput", true}}}}});
    // Both helpers report ready independently, so wait for the two conditions together. A stop
    // sent earlier could be answered in a different state.
    ASSERT_TRUE(harness.settle([&] {
        const WireNet state = harness.supervisor->current();
        return state.phase == Phase::joined && state.control->running;
    }));
    ASSERT_TRUE(harness.settleLaunches(2));

    EXPECT_EQ(harness.perform(NetCommand::StopControl{}), done());
    EXPECT_EQ(harness.supervisor->controlServer(), nullptr);
    EXPECT_NE(harness.supervisor->joinHelper(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(harness.data / "net.json"));
    // The membership file must outlive net.json, as it is what keeps this PC in the network
    // without its own server.
    EXPECT_TRUE(std::filesystem::exists(harness.data / "net" / "control.json"));
    EXPECT_EQ(harness.supervisor->current().control, std::nullopt);
    EXPECT_EQ(harness.supervisor->current().phase, Phase::joined);
    EXPECT_NE(harness.log().find(" INFO 제어 서버를 껐어요. 기기 네트워크에는 그대로 들어가 있어요.\n"),
              std::string::npos);
    // After a minute there are still two launches: the stopped server is not brought back, and the
    // join helper was not restarted along the way.
    harness.executor.advance(60s);
    EXPECT_TRUE(harness.settleLaunches(2));
}

} // namespace vantle::NetSupervisorControlTests
