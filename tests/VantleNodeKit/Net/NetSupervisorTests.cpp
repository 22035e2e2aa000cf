/*
 * Checks which helpers the supervisor starts from the files in its data folder, what it publishes
 * while doing so, and how it stops. A table of file sets is run through a fresh harness each,
 * comparing launches, the full sequence of states and the files left behind. Further tests cover
 * stopping both helpers and the web state that a stored certificate brings. Files are written
 * before the start, as that is when they are read.
 */
#include "NetSupervisorHarness.h"

namespace vantle::NetSupervisorTests {

using test::NetSupervisorHarness;
using namespace std::chrono_literals;

namespace {

// The state of a member whose join helper has been started but has reported nothing yet.
const WireNet starting{.phase = WireNet::Phase::starting};

} // namespace

TEST(NetSupervisor, StartRunsWhatTheFilesCallFor) {
    const std::string control = R"({"controlURL":"http://192.168.0.10:8443"})";
    const std::string account = R"({"email":"kim@example.com","network":"kim-net"})";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::vector<std::string> commands; // the helpers started
        std::vector<WireNet> published;    // after the state subscribed to
        std::vector<std::string> left;     // files still there
    };
    WireNet starting_with_account = starting;
    // Only the email of account.json is published; its "network" does not show in the state.
    starting_with_account.account = WireNet::Account{"kim@example.com"};
    WireNet control_pc = starting;
    control_pc.control = WireNet::Control{.url = "http://192.168.0.10:8443"};
    // "net.json" with a usable control address calls for the control server, and
    // "net/control.json" marks a member and calls for the join helper. Unusable contents of
    // net.json start nothing but stay on disk. An account is deleted only when the PC is no
    // member: one with a bad email is left unpublished, yet its file is kept.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}},
        {"an empty control address", {{"net.json", R"({"controlURL":""})"}}, {}, {}, {"net.json"}},
        {"an unknown scope",
         {{"net.json", R"({"controlURL":"http://a:1","scope":"lan"})"}},
         {},
         {},
         {"net.json"}},
        {"an account of a PC no longer a member", {{"account.json", account}}, {}, {}, {}},
        {"an account with a bad email",
         {{"account.json", R"({"email":"kim","network":"kim-net"})"}, {"net/control.json", control}},
         {"join"},
         {starting},
         {"account.json"}},
        {"a member with an account",
         {{"account.json", account}, {"net/control.json", control}},
         {"join"},
         {starting_with_account},
         {"account.json"}},
        {"a control PC",
         {{"net.json", control}},
         {"control"},
         {[] {
             // The phase keeps its default: running the control server alone does not make this PC
             // a starting member.
             WireNet net;
             net.control = WireNet::Control{.url = "http://192.168.0.10:8443"};
             return net;
         }()},
         {"net.json"}},
        {"a control PC that is a member",
         {{"net.json", control}, {"net/control.json", control}},
         {"control", "join"},
         {control_pc},
         {"net.json"}},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so no file or launch carries over.
        NetSupervisorHarness harness;
        for (const auto& [name, bytes] : c.files)
            harness.write(name, bytes);
        harness.start();
        ASSERT_TRUE(harness.settleLaunches(c.commands.size())) << c.name;
        for (const std::string& command : c.commands)
            EXPECT_TRUE(harness.launchOf(command)) << c.name << ": " << command;
        // Subscribing delivers the current state first, so every expected sequence begins with
        // "off".
        std::vector<WireNet> expected{WireNet::off()};
        expected.insert(expected.end(), c.published.begin(), c.published.end());
        // Compares the entire sequence, so an extra or repeated state fails as well as a missing
        // one.
        EXPECT_EQ(harness.states(), expected) << c.name;
        EXPECT_EQ(harness.supervisor->current(), expected.back()) << c.name;
        for (const char* file : {"net.json", "account.json"}) {
            // Checked in both directions: a file named in "left" must exist, and one not named
            // must be gone.
            EXPECT_EQ(std::filesystem::exists(harness.data / file), std::ranges::count(c.left, file) > 0)
                << c.name << ": " << file;
        }
    }
}

TEST(NetSupervisor, StopEndsBothHelpersQuietlyAndNothingRestarts) {
    NetSupervisorHarness harness;
    // This file and the membership below call for one helper each, hence the two launches.
    harness.write("net.json", R"({"controlURL":"http://192.168.0.10:8443"})");
    harness.makeMember();
    // Helpers that would outlast a polite request to end.
    harness.start({{{"ignoreTerm", true}}, {{"waitInput", true}}});
    ASSERT_TRUE(harness.settleLaunches(2));

    harness.stop();
    // Asserted without settling: by the time stop() returns, both helpers and the window are
    // already let go.
    EXPECT_EQ(harness.supervisor->joinHelper(), nullptr);
    EXPECT_EQ(harness.supervisor->controlServer(), nullptr);
    EXPECT_EQ(harness.supervisor->hub().window(), std::nullopt);
    // Gives a restart that was wrongly left scheduled time to come due before the launches are
    // counted.
    harness.executor.advance(120s);
    harness.hubQueue.runUntilIdle();
    EXPECT_EQ(harness.launches().size(), 2u);
    // The state stays as it was: the files decide at the next start.
    EXPECT_EQ(harness.states().back().phase, WireNet::Phase::starting);
    EXPECT_EQ(harness.states().back().message, std::nullopt);
    // The log text looked for says that a helper "ended". A stop that was asked for must not be
    // logged as such an end.
    EXPECT_EQ(harness.log().find("끝났어요"), std::string::npos) << harness.log();
}

TEST(NetSupervisor, PublishedWebAccessFollowsTheCertificateFile) {
    NetSupervisorHarness harness;
    harness.makeMember();
    // The file being there is what sets "enabled" below; the failed status and its message come
    // from the helper's line.
    harness.write("relay.cert", "x.y");
    harness.start(
        {test::says({{"relay", "failed"}, {"message", "인증서가 만료됐어요"}}), {{"waitInput", true}}});
    // The subscribed state and the starting one come first, so index 2 is where the relay report
    // must appear.
    ASSERT_TRUE(harness.settleStates(3));
    EXPECT_EQ(harness.states()[2].web, (WireNet::Web{.enabled = true,
                                                     .status = WireNet::Web::Status::failed,
                                                     .message = "인증서가 만료됐어요"}));
}

} // namespace vantle::NetSupervisorTests
