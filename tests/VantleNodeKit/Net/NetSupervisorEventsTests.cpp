/*
 * Runs a supervisor against scripted helper processes and checks what it publishes, logs, saves
 * and restarts as those helpers print lines and end. Files that decide membership and settings are
 * written before the supervisor starts, and the script fixes what each helper will say. Helper
 * processes run in real time, so tests wait for them with the settle calls, while the supervisor's
 * delays run on virtual time that moves only when a test advances it or performs a command. That
 * split lets restart delays be checked to the millisecond.
 */
#include "NetSupervisorHarness.h"

namespace vantle::NetSupervisorEventsTests {

using test::NetSupervisorHarness;
using test::says;
using namespace std::chrono_literals;

namespace {

// Builds an expected state. A message or name left out stays nullopt, so the state then expects
// none to be shown.
WireNet net(WireNet::Phase phase, std::optional<std::string> message = std::nullopt,
            std::optional<std::string> name = std::nullopt) {
    return WireNet{.phase = phase, .message = std::move(message), .name = std::move(name)};
}

// Carries an address but neither hostname nor id, so it is the least a join helper can print here
// and still count as ready.
const nlohmann::json readyLine{{"event", "ready"}, {"local", "127.0.0.1:41641"}};

} // namespace

// Each case starts a member PC's join helper with its own script, then compares the whole sequence
// of states, the hub's window and a piece of the log.
TEST(NetSupervisor, JoinHelperLinesMoveThePublishedState) {
    using Phase = WireNet::Phase;
    struct Case {
        const char* name;
        nlohmann::json script;
        std::vector<WireNet> published; // after off and starting
        std::optional<NetHub::Window> window;
        std::string logged;
    };
    // Keeps the helper running after its lines, so that joined stays the last state.
    const nlohmann::json waits = {{"waitInput", true}};
    // The exit code reappears in the message below, which is used when no line gave a better
    // reason for the end.
    const nlohmann::json ends = {{"exit", 9}};
    const std::string ended = "기기 네트워크 도우미가 끝났어요 (코드 9)";
    // The rows fix which lines count. A line with a relay key is not taken as ready even though
    // its event says so. Port 65536 is one past the largest port, "host:" has no port and the
    // third line has no address, so none opens a window and the failure names the missing address
    // instead of code 9. The string "true" where mapped needs a boolean spoils a ready line whose
    // address is otherwise fine.
    const Case cases[] = {
        {"ready with its name and id",
         {says({{"event", "ready"}, {"local", "127.0.0.1:41641"}, {"hostname", "kim-pc.mesh"}, {"id", "n1"}}),
          waits},
         {net(Phase::joined, std::nullopt, "kim-pc.mesh")},
         NetHub::Window{"127.0.0.1", 41641},
         " INFO 기기 네트워크에 들어갔어요: kim-pc.mesh (기기 ID n1)\n"},
        {"ready without either",
         {says(readyLine), waits},
         {net(Phase::joined)},
         NetHub::Window{"127.0.0.1", 41641},
         " INFO 기기 네트워크에 들어갔어요: kim-pc (기기 ID ?)\n"},
        {"a relay line that also says ready",
         {says({{"relay", "online"}, {"event", "ready"}, {"local", "127.0.0.1:41641"}}), ends},
         {net(Phase::failed, ended)},
         std::nullopt,
         " ERROR 기기 네트워크 도우미(join)가 끝났어요: " + ended + "\n"},
        {"ready without a usable window",
         {says({{"event", "ready"}, {"local", "127.0.0.1:65536"}}),
          says({{"event", "ready"}, {"local", "host:"}}), says({{"event", "ready"}}), ends},
         {net(Phase::failed, "vantle-net이 로컬 창구 주소를 알리지 않았어요")},
         std::nullopt,
         ""},
        {"an error line names the end",
         {says({{"event", "error"}, {"message", "제어 서버에 닿지 못했어요"}}), ends},
         {net(Phase::failed, "제어 서버에 닿지 못했어요")},
         std::nullopt,
         " ERROR 기기 네트워크 도우미(join)가 끝났어요: 제어 서버에 닿지 못했어요\n"},
        {"lines that do not decode",
         {{{"out", "not json\n{\"event\":\"ready\",\"local\":\"127.0.0.1:1\",\"mapped\":\"true\"}\n"}},
          says({{"event", "error"}}),
          ends},
         {net(Phase::failed, ended)},
         std::nullopt,
         ""},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        harness.makeMember();
        harness.start(c.script);
        // Off is what the device gets on subscribing, and starting follows because the PC is
        // already a member. With one published state, three are expected in all.
        std::vector<WireNet> expected{WireNet::off(), net(Phase::starting)};
        expected.insert(expected.end(), c.published.begin(), c.published.end());
        // Waits for at least this many states and then needs exactly this many, so a surplus state
        // fails too.
        ASSERT_TRUE(harness.settleStates(expected.size())) << c.name;
        EXPECT_EQ(harness.states(), expected) << c.name;
        EXPECT_EQ(harness.supervisor->hub().window(), c.window) << c.name;
        EXPECT_NE(harness.log().find(c.logged), std::string::npos) << c.name << "\n" << harness.log();
    }
}

// Without a ready line the delay doubles from 2 s and stops at 30 s, where 16 s would have become
// 32 s. A helper that got ready before ending starts again from 2 s each time.
TEST(NetSupervisor, AJoinHelperThatKeepsEndingIsRestartedWithBackoffWhileAMember) {
    struct Case {
        const char* name;
        nlohmann::json script;
        std::vector<std::chrono::seconds> delays;
    };
    const Case cases[] = {
        {"never ready", {{{"exit", 3}}}, {2s, 4s, 8s, 16s, 30s, 30s}},
        {"ready each time", {says(readyLine), {{"exit", 3}}}, {2s, 2s, 2s}},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        harness.makeMember();
        harness.start(c.script);
        auto& supervisor = *harness.supervisor;
        // The supervisor holds no helper between an end and the next restart.
        const auto ended = [&] { return !supervisor.joinHelper(); };
        // The launch record is written while the helper still runs, so its end must be awaited as
        // well before virtual time moves.
        ASSERT_TRUE(harness.settleLaunches(1) && harness.settle(ended)) << c.name;
        for (std::size_t restart = 0; restart < c.delays.size(); ++restart) {
            // Stops 1 ms short of the delay to show that the restart does not come early; the next
            // 1 ms must bring it.
            harness.executor.advance(c.delays[restart] - 1ms);
            EXPECT_TRUE(ended()) << c.name << ": restart " << restart << " came early";
            harness.executor.advance(1ms);
            // The count includes the first start, so restart 0 expects two launches.
            ASSERT_TRUE(harness.settleLaunches(restart + 2) && harness.settle(ended)) << c.name;
            // A restart keeps showing the failure until the helper is ready.
            EXPECT_EQ(harness.states().back(),
                      net(WireNet::Phase::failed, "기기 네트워크 도우미가 끝났어요 (코드 3)", std::nullopt))
                << c.name;
        }
        // A PC that left the network is not rejoined.
        std::filesystem::remove_all(harness.data / "net");
        // Longer than the 30 s cap, so a restart still pending would have come due by now.
        harness.executor.advance(60s);
        EXPECT_TRUE(ended()) << c.name;
        EXPECT_EQ(harness.launches().size(), c.delays.size() + 1) << c.name;
    }
}

// A failed first join must undo the membership the helper had begun to write; otherwise the PC
// would look like a member whose helper needs restarting.
TEST(NetSupervisor, AFirstJoinThatEndsBeforeReadyLeavesNothingAndIsNotRetried) {
    NetSupervisorHarness harness;
    // The helper begins to make this PC a member, then ends.
    harness.start(
        {{{"write", {(harness.data / "net" / "control.json").string(), NetSupervisorHarness::memberFile}}},
         {{"exit", 3}}});
    EXPECT_EQ(harness.perform(NetCommand::Join{"vantle1.code"}),
              test::failed("기기 네트워크 도우미가 끝났어요 (코드 3)"));
    // The phase is off and not failed because the PC never became a member, but the message still
    // tells why.
    EXPECT_EQ(harness.states().back(), net(WireNet::Phase::off, "기기 네트워크 도우미가 끝났어요 (코드 3)"));
    EXPECT_FALSE(std::filesystem::exists(harness.data / "net"));
    harness.executor.advance(120s);
    EXPECT_EQ(harness.supervisor->joinHelper(), nullptr);
    EXPECT_EQ(harness.launches().size(), 1u);
}

// Two ready reports from one control server, the second with another address, show what is
// published, saved and logged for each.
TEST(NetSupervisor, TheControlServersReportedAddressIsKeptAndAChangeOfPublicAddressNoted) {
    NetSupervisorHarness harness;
    harness.write("net.json", R"({"controlURL":"public","scope":"internet"})");
    // The second report leaves out mapped and loopback, and its expected state has neither: values
    // from the first are not carried over.
    harness.start({says({{"event", "ready"},
                         {"url", "https://1.2.3.4:8443"},
                         {"localURL", "https://192.168.0.10:8443"},
                         {"mapped", true},
                         {"loopback", false}}),
                   says({{"event", "ready"}, {"url", "https://5.6.7.8:8443"}, {"localURL", ""}}),
                   {{"waitInput", true}}});
    ASSERT_TRUE(harness.settleStates(3));
    WireNet first;
    first.control = WireNet::Control{.url = "https://1.2.3.4:8443",
                                     .running = true,
                                     .scope = WireNet::Scope::internet,
                                     .localURL = "https://192.168.0.10:8443",
                                     .mapped = true,
                                     .loopback = false};
    WireNet second;
    // The earlier address is published only once a second one has replaced it.
    second.control = WireNet::Control{.url = "https://5.6.7.8:8443",
                                      .running = true,
                                      .scope = WireNet::Scope::internet,
                                      .previousURL = "https://1.2.3.4:8443"};
    EXPECT_EQ(harness.states(), (std::vector<WireNet>{WireNet::off(), first, second}));
    // The reported address replaces "public" in the settings, and the scope beside it survives the
    // rewrite.
    EXPECT_EQ(nlohmann::json::parse(test::readFile(harness.data / "net.json")),
              (nlohmann::json{{"controlURL", "https://5.6.7.8:8443"}, {"scope", "internet"}}));
    const std::string log = harness.log();
    EXPECT_NE(
        log.find(" INFO 제어 서버: https://1.2.3.4:8443 (이 네트워크 https://192.168.0.10:8443, 공유기 포트 "
                 "열림, 되돌아가기 안 됨)\n"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find(" INFO 공인 주소가 바뀌었어요: https://1.2.3.4:8443 → https://5.6.7.8:8443. 다른 기기를 "
                 "다시 초대해야 해요.\n"),
        std::string::npos)
        << log;
    // Going from "public" to the first real address is not a change of address, so no notice may
    // be logged for it.
    EXPECT_EQ(log.find("public →"), std::string::npos) << log;
}

// The control server backs off like a join helper that never got ready: 2 s, then 4 s.
TEST(NetSupervisor, AControlServerThatEndsIsRestartedWithBackoffWhileConfigured) {
    NetSupervisorHarness harness;
    harness.write("net.json", R"({"controlURL":"http://192.168.0.10:8443"})");
    harness.start({says({{"event", "error"}, {"message", "포트를 쓸 수 없어요"}}), {{"exit", 4}}});
    auto& supervisor = *harness.supervisor;
    const auto ended = [&] { return !supervisor.controlServer(); };
    ASSERT_TRUE(harness.settleStates(3) && harness.settle(ended));
    // The reason from the error line is shown, not exit code 4.
    EXPECT_EQ(harness.states().back().message,
              "제어 서버가 멈췄어요: 포트를 쓸 수 없어요. 다시 켜는 중이에요.");
    EXPECT_NE(harness.log().find(" ERROR 제어 서버(control serve)가 끝났어요: 포트를 쓸 수 없어요\n"),
              std::string::npos);
    const std::chrono::seconds delays[] = {2s, 4s};
    for (std::size_t restart = 0; restart < std::size(delays); ++restart) {
        harness.executor.advance(delays[restart] - 1ms);
        EXPECT_TRUE(ended());
        harness.executor.advance(1ms);
        ASSERT_TRUE(harness.settleLaunches(restart + 2) && harness.settle(ended));
    }
    // The first start plus one for each of the two delays.
    EXPECT_EQ(harness.launches().size(), 3u);
}

} // namespace vantle::NetSupervisorEventsTests
