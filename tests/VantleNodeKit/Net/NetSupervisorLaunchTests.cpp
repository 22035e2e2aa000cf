/*
 * Checks how helpers are launched: their arguments, their environment, when a launch is refused
 * and what is reported when one fails. The fake helper records its arguments and environment at
 * each start, and the tests read those records back. Settings, membership and relay files are put
 * in the data folder before the supervisor starts. The node's address and environment are copied
 * when the supervisor is built, so a test must set them before that too.
 */
#include "NetSupervisorHarness.h"

#include <algorithm>

namespace vantle::NetSupervisorLaunchTests {

using test::NetSupervisorHarness;
using Arguments = std::vector<std::string>;

// Compares complete argument lists in order, so an extra, missing or moved argument fails.
TEST(NetSupervisor, HelpersGetExactCommandLines) {
    struct Case {
        const char* name;
        // Without settings no net.json is written, and no control server is expected.
        std::optional<std::string> settings;
        bool member;
        bool incoming;
        std::vector<std::string> relayFiles;
        // With "D" standing for the data folder; none for a helper that does not run.
        std::optional<Arguments> join;
        std::optional<Arguments> control;
    };
    // The part shared by each join; the port is the harness's nodePort and the name is the one it
    // gives the supervisor.
    const Arguments joinStart{"join", "--dir", "D/net", "--name", "kim-pc", "--node", "127.0.0.1:7780"};
    const auto joinWith = [&](Arguments more) {
        Arguments arguments = joinStart;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    // The port the control server listens on also decides the join helper's loopback URL: 8443
    // comes from the first address, 443 from an https address without a port. With "host:" there
    // is no port to take, so --control-url is left out. "auto" reaches the control server as
    // "public". Turning incoming ports off adds --tunnel-port 0, and the relay flags appear only
    // when both the certificate and the key exist.
    const Case cases[] = {
        {"a control PC on its LAN address",
         R"({"controlURL":"http://192.168.0.10:8443"})",
         true,
         true,
         {},
         joinWith({"--control-url", "http://127.0.0.1:8443", "--json", "--parent-stdin"}),
         Arguments{"control", "serve", "--dir", "D/control", "--url", "http://192.168.0.10:8443", "--listen",
                   ":8443", "--json", "--parent-stdin"}},
        {"internet scope waiting for its address, with a STUN server",
         R"({"controlURL":"auto","scope":"internet","stun":"stun.example:3478"})",
         true,
         true,
         {},
         joinWith({"--control-url", "http://127.0.0.1:8443", "--json", "--parent-stdin"}),
         Arguments{"control", "serve", "--dir", "D/control", "--url", "public", "--listen", ":8443", "--stun",
                   "stun.example:3478", "--json", "--parent-stdin"}},
        {"a listen address without a port",
         R"({"controlURL":"https://ctl.example","listen":"host:","scope":"local"})",
         true,
         true,
         {},
         joinWith({"--json", "--parent-stdin"}),
         Arguments{"control", "serve", "--dir", "D/control", "--url", "https://ctl.example", "--listen",
                   "host:", "--json", "--parent-stdin"}},
        {"incoming ports off and web use on",
         R"({"controlURL":"https://ctl.example"})",
         true,
         false,
         {"relay.cert", "relay.key"},
         joinWith({"--control-url", "http://127.0.0.1:443", "--tunnel-port", "0", "--relay-cert-file",
                   "D/relay.cert", "--relay-key-file", "D/relay.key", "--json", "--parent-stdin"}),
         Arguments{"control", "serve", "--dir", "D/control", "--url", "https://ctl.example", "--listen",
                   ":443", "--json", "--parent-stdin"}},
        {"a certificate without its key",
         std::nullopt,
         true,
         true,
         {"relay.cert"},
         joinWith({"--json", "--parent-stdin"}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        harness.incoming = c.incoming;
        if (c.settings)
            harness.write("net.json", *c.settings);
        if (c.member)
            harness.makeMember();
        for (const std::string& file : c.relayFiles)
            harness.write(file, "x");
        harness.start();
        // The two booleans add up to the number of helpers expected, two or one, and
        // settleLaunches fails if more are recorded.
        ASSERT_TRUE(harness.settleLaunches(c.join.has_value() + c.control.has_value())) << c.name;
        const std::string data = harness.data.string();
        const auto withData = [&](Arguments arguments) {
            for (std::string& argument : arguments) {
                // Dropping only the "D" keeps the slash, so "D/net" becomes the data folder
                // followed by "/net". Other arguments stay as they are.
                if (argument.starts_with("D/"))
                    argument = data + argument.substr(1);
            }
            return arguments;
        };
        for (const auto& [command, expected] : {std::pair{"join", c.join}, std::pair{"control", c.control}}) {
            const auto launch = harness.launchOf(command);
            // Also catches a helper that ran though none was expected; the arguments are read only
            // when there is a launch.
            ASSERT_EQ(launch.has_value(), expected.has_value()) << c.name << ": " << command;
            if (launch) {
                EXPECT_EQ((*launch)["argv"].get<Arguments>(), withData(*expected))
                    << c.name << ": " << command;
            }
        }
    }
}

// A node that listens on one address only is not reachable on loopback.
TEST(NetSupervisor, TheJoinHelperReachesTheNodeOnItsAddress) {
    NetSupervisorHarness harness;
    // Must come before start, which copies the address into the supervisor's configuration.
    harness.nodeAddress = "127.0.0.2";
    harness.makeMember();
    harness.start();
    ASSERT_TRUE(harness.settleLaunches(1));
    const auto arguments = harness.launchOf("join")->at("argv").get<Arguments>();
    // The value is the element after the flag, so both the flag and a following element must exist
    // before it is read.
    const auto node = std::ranges::find(arguments, "--node");
    ASSERT_NE(node, arguments.end());
    ASSERT_NE(node + 1, arguments.end());
    EXPECT_EQ(*(node + 1), "127.0.0.2:7780");
}

// Compares whole environments, so a secret handed to the control server or an invite handed to a
// member's join helper would show up as a difference.
TEST(NetSupervisor, OnlyTheJoinHelperIsGivenTheMeshSecretAndOnlyAFirstJoinAnInvite) {
    NetSupervisorHarness harness;
    // Stands for an invite already present in the node's own environment. It passes through to the
    // control server, but the join helper of a PC that is already a member must not see it.
    harness.environment["VANTLE_INVITE"] = "vantle1.left-over";
    harness.write("net.json", R"({"controlURL":"http://192.168.0.10:8443"})");
    harness.makeMember();
    harness.start();
    ASSERT_TRUE(harness.settleLaunches(2));

    using Environment = std::map<std::string, std::string>;
    auto expected = harness.environment;
    // The harness adds this variable only to the helpers' environment, so it is taken from the
    // record to let the comparison cover the rest.
    expected["MESH_HELPER_SCRIPT"] = harness.launchOf("control")->at("env").at("MESH_HELPER_SCRIPT");
    EXPECT_EQ(harness.launchOf("control")->at("env").get<Environment>(), expected);
    // From here on the map describes the join helper: the control server's environment without the
    // invite and with the secret.
    expected.erase("VANTLE_INVITE");
    expected["VANTLE_MESH_SECRET"] = harness.supervisor->mark().secret();
    EXPECT_EQ(harness.launchOf("join")->at("env").get<Environment>(), expected);
    EXPECT_EQ(harness.supervisor->mark().secret().size(), 64u);
}

// Two different refusals are expected: one while the first command is still waiting, another once
// it has finished but its helper lives on.
TEST(NetSupervisor, AFirstJoinPassesItsInviteAndASecondJoinWhileOneRunsStartsNothing) {
    NetSupervisorHarness harness;
    // The helper never reports ready, so the first join can finish only when its wait runs out.
    harness.start({{{"waitInput", true}}});
    // Started without waiting for its result, because the second join has to arrive while this one
    // is pending.
    const auto first = harness.begin(NetCommand::Join{"vantle1.first"});
    ASSERT_TRUE(harness.settleLaunches(1));
    EXPECT_EQ(harness.perform(NetCommand::Join{"vantle1.second"}),
              test::failed("기기 네트워크 작업이 이미 진행 중이에요. 잠시 뒤에 다시 해 주세요."));
    // Once the first one's wait is over, its helper still runs and keeps a second one out.
    harness.executor.advance(NetSupervisor::joinWait);
    ASSERT_TRUE(harness.settle([&] { return first->has_value(); }));
    EXPECT_EQ(
        harness.perform(NetCommand::Join{"vantle1.second"}),
        test::failed("이미 기기 네트워크에 들어가 있어요. 다른 기기 네트워크로 옮기려면 먼저 나가 주세요."));
    // A single launch shows that neither refused join started a helper, and the invite below that
    // it belongs to the first.
    ASSERT_EQ(harness.launches().size(), 1u);
    EXPECT_EQ(harness.launches()[0]["env"]["VANTLE_INVITE"], "vantle1.first");
}

// Covers a helper that is not found and one whose path is a folder, which exists but cannot be
// executed.
TEST(NetSupervisor, AHelperThatCannotBeStartedLeavesAMessageAndTheLog) {
    const std::string notFound = "네트워크 도우미(vantle-net)를 찾지 못했어요. 노드와 같은 폴더에 두거나 "
                                 "VANTLE_NET_PATH를 설정해 주세요.";
    struct Case {
        const char* name;
        bool member;
        bool helperIsAFolder; // else none is found
        WireNet::Phase phase;
        std::string message;
        std::string logged;
    };
    // The published message and the logged one can differ. For a control server that is not found,
    // the state only says it could not be run, while the log carries the advice on where to put
    // the helper.
    const Case cases[] = {
        {"join, not found", true, false, WireNet::Phase::failed, notFound, notFound},
        {"join, not startable", true, true, WireNet::Phase::failed, "vantle-net을 실행하지 못했어요",
         "vantle-net join을 실행하지 못했어요: "},
        {"control server, not found", false, false, WireNet::Phase::off,
         "제어 서버를 켜지 못했어요: vantle-net을 실행하지 못했어요", notFound},
        {"control server, not startable", false, true, WireNet::Phase::off,
         "제어 서버를 켜지 못했어요: vantle-net을 실행하지 못했어요",
         "vantle-net control을 실행하지 못했어요: "},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        harness.helper = c.helperIsAFolder ? std::optional(harness.folder.path().string()) : std::nullopt;
        // Written for each case, so the member rows have a join helper and a control server
        // failing together.
        harness.write("net.json", R"({"controlURL":"http://192.168.0.10:8443"})");
        if (c.member)
            harness.makeMember();
        harness.start();
        // Starting runs only the main executor, so work queued for the hub is run here before the
        // states are read. No helper process gets going, so there is no real time to wait for.
        harness.hubQueue.runUntilIdle();
        const WireNet state = harness.states().back();
        EXPECT_EQ(state.phase, c.phase) << c.name;
        // The join helper's message is shown before the control server's.
        EXPECT_EQ(state.message, c.message) << c.name;
        EXPECT_NE(harness.log().find(" ERROR " + c.logged), std::string::npos) << c.name << "\n"
                                                                               << harness.log();
    }
}

// An explicit listen address wins over the URL: port 7000 is used although the URL says 9000. Next
// comes the URL's own port, then 443 for https without one. "auto" falls back to 8443, and so does
// an ftp URL, whose port 21 is ignored.
TEST(NetSupervisor, TheControlServerListensWhereTheSettingsSay) {
    using Settings = NetSupervisor::Settings;
    struct Case {
        Settings settings;
        std::string listen;
    };
    const Case cases[] = {
        {{.controlURL = "http://a:9000", .listen = "0.0.0.0:7000"}, "0.0.0.0:7000"},
        {{.controlURL = "http://a:9000"}, ":9000"},
        {{.controlURL = "https://a"}, ":443"},
        {{.controlURL = "auto"}, ":8443"},
        {{.controlURL = "ftp://a:21"}, ":8443"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetSupervisor::listen(c.settings), c.listen) << c.settings.controlURL;
}

} // namespace vantle::NetSupervisorLaunchTests
