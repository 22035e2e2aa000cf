/*
 * Covers web use through the relay: asking for this PC's key, storing or removing the certificate,
 * and restarting the join helper to match. Helper scripts are given per command, so "relay key"
 * and "join" can behave differently in one test. Commands go through the harness, and the effect
 * is read from the certificate file, the arguments of the recorded launches and the published web
 * state. Tests that enable web use first wait until the key is known.
 */
#include "NetSupervisorHarness.h"

#include <sys/stat.h>

namespace vantle::NetSupervisorWebTests {

using test::certificate;
using test::done;
using test::failed;
using test::NetSupervisorHarness;
using test::readFile;
using test::says;
using test::writeFile;

namespace {

using Status = WireNet::Web::Status;

// What the "relay key" helper prints; the value under "public" becomes the published key.
const nlohmann::json keyLine{{"public", "KEY"}};

// Tells a join helper started for web use from a plain one by the certificate option alone; the
// option's value is not checked.
bool hasRelayOptions(const nlohmann::json& launch) {
    for (const auto& argument : launch["argv"]) {
        if (argument == "--relay-cert-file")
            return true;
    }
    return false;
}

} // namespace

TEST(NetSupervisor, ThisPCsRelayKeyIsAskedOnceAtStart) {
    struct Case {
        const char* name;
        nlohmann::json steps;
        std::optional<std::string> key;
    };
    // A key counts only if the helper prints a non-empty "public" value and also ends with
    // success: the second case prints a good key but exits with 1 and gives none. An empty line
    // before the key is skipped.
    const Case cases[] = {
        {"a key after an empty line", {{{"out", "\n" + keyLine.dump() + "\n"}}}, "KEY"},
        {"a key with a failing status", {says(keyLine), {{"exit", 1}}}, std::nullopt},
        {"an empty key", {says({{"public", ""}})}, std::nullopt},
        {"no key", {says({{"private", "KEY"}})}, std::nullopt},
        {"nothing", nlohmann::json::array(), std::nullopt},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        // Scripted "relay key" runs are counted among the launches only if they record themselves,
        // so this step goes in front. The other tests leave it out, and their counts cover join
        // helpers alone.
        nlohmann::json steps{{{"record", harness.launchesFile().string()}}};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        harness.start({{"relay key", steps}});
        ASSERT_TRUE(harness.settleLaunches(1)) << c.name;
        EXPECT_EQ(harness.launches()[0]["argv"],
                  nlohmann::json({"relay", "key", "--file", (harness.data / "relay.key").string(), "--json"}))
            << c.name;
        // Without a key the whole web part is absent, rather than present with an empty key.
        EXPECT_EQ(harness.supervisor->current().web,
                  c.key ? std::optional(WireNet::Web{.key = c.key}) : std::nullopt)
            << c.name;
        // Both sides are booleans: the error line must be missing exactly when a key was obtained.
        EXPECT_EQ(
            harness.log().find("ERROR 홈페이지에서 쓰기용 키를 만들지 못했어요 (vantle-net relay key)\n") ==
                std::string::npos,
            c.key.has_value())
            << c.name << "\n"
            << harness.log();
    }
}

TEST(NetSupervisor, WebUseOnAndOffRestartsTheReadyJoinHelper) {
    NetSupervisorHarness harness;
    harness.makeMember();
    harness.write("relay.key", "secret key");
    harness.start({{"relay key", {says(keyLine)}},
                   {"join", {says(NetSupervisorHarness::readyLine), {{"waitInput", true}}}}});
    ASSERT_TRUE(
        harness.settle([&] { return harness.supervisor->current().phase == WireNet::Phase::joined; }));
    EXPECT_EQ(harness.supervisor->current().web, (WireNet::Web{.key = "KEY"}));

    // Made for the same key that the scripted helper reports.
    const std::string cert = certificate("node", "KEY");
    EXPECT_EQ(harness.perform(NetCommand::EnableWeb{cert}), done());
    EXPECT_EQ(readFile(harness.data / "relay.cert"), cert);
    struct stat file {};
    ASSERT_EQ(::stat((harness.data / "relay.cert").c_str(), &file), 0);
    // Only the owner may read or write the certificate. The mask drops the file type bits that
    // stat also returns.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // Launches add up: index 0 is the first join helper, 1 the restart after enabling and 2 the
    // one after disabling.
    ASSERT_TRUE(harness.settleLaunches(2));
    EXPECT_TRUE(hasRelayOptions(harness.launches()[1]));
    EXPECT_TRUE(
        harness.settle([&] { return harness.supervisor->current().phase == WireNet::Phase::joined; }));
    // Still connecting, because the scripted helper reports itself ready but says nothing about
    // the relay.
    EXPECT_EQ(harness.supervisor->current().web,
              (WireNet::Web{.key = "KEY", .enabled = true, .status = Status::connecting}));
    EXPECT_NE(harness.log().find(" INFO 홈페이지에서 쓰기를 켰어요\n"), std::string::npos);

    EXPECT_EQ(harness.perform(NetCommand::DisableWeb{}), done());
    // Not settled for: the file is already gone when the command has answered.
    EXPECT_FALSE(std::filesystem::exists(harness.data / "relay.cert"));
    ASSERT_TRUE(harness.settleLaunches(3));
    EXPECT_FALSE(hasRelayOptions(harness.launches()[2]));
    // Switching off clears everything but the key, so web use can be enabled again without asking
    // for a new one.
    EXPECT_EQ(harness.supervisor->current().web, (WireNet::Web{.key = "KEY"}));
    EXPECT_NE(harness.log().find(" INFO 홈페이지에서 쓰기를 껐어요\n"), std::string::npos);
    EXPECT_TRUE(
        harness.settle([&] { return harness.supervisor->current().phase == WireNet::Phase::joined; }));
}

TEST(NetSupervisor, ACertificateForAJoinHelperNotReadyYetOrNotRunning) {
    // Still starting: restarted once ready.
    {
        NetSupervisorHarness harness;
        harness.makeMember();
        harness.write("relay.key", "secret key");
        // Until this file exists the helper holds back its ready line, which keeps it in the
        // starting phase.
        const auto go = harness.folder / "go";
        harness.start(
            {{"relay key", {says(keyLine)}},
             {"join",
              {{{"waitFile", go.string()}}, says(NetSupervisorHarness::readyLine), {{"waitInput", true}}}}});
        ASSERT_TRUE(harness.settleLaunches(1));
        ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().web.has_value(); }));
        EXPECT_EQ(harness.perform(NetCommand::EnableWeb{certificate("node", "KEY")}), done());
        // The command has succeeded, yet a helper that is still starting is left running.
        EXPECT_EQ(harness.launches().size(), 1u);
        writeFile(go, "");
        ASSERT_TRUE(harness.settleLaunches(2));
        // The ready line brings the one postponed restart, now with the certificate.
        EXPECT_TRUE(hasRelayOptions(harness.launches()[1]));
    }
    // Not a member: kept for the helper's first start.
    {
        NetSupervisorHarness harness;
        harness.start({{"relay key", {says(keyLine)}}});
        ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().web.has_value(); }));
        EXPECT_EQ(harness.perform(NetCommand::EnableWeb{certificate("node", "KEY")}), done());
        // Enabled but with no status, since no helper runs that could connect. The message tells
        // the user that it connects once the PC enters the device network.
        EXPECT_EQ(
            harness.supervisor->current().web,
            (WireNet::Web{.key = "KEY", .enabled = true, .message = "기기 네트워크에 들어가면 연결돼요"}));
        EXPECT_EQ(harness.launches().size(), 0u);
    }
}

// A certificate that cannot be written is not reported as web use switched on.
TEST(NetSupervisor, ACertificateThatCannotBeStoredIsAFailure) {
    NetSupervisorHarness harness;
    harness.makeMember();
    // Writing a file below "relay.cert" makes that path a folder, so storing a certificate there
    // has to fail.
    harness.write("relay.cert/in-the-way", "");
    harness.start({{"relay key", {says(keyLine)}},
                   {"join", {says(NetSupervisorHarness::readyLine), {{"waitInput", true}}}}});
    ASSERT_TRUE(
        harness.settle([&] { return harness.supervisor->current().phase == WireNet::Phase::joined; }));
    const NetSupervisor::Result result = harness.perform(NetCommand::EnableWeb{certificate("node", "KEY")});
    ASSERT_FALSE(result);
    // Only the fixed beginning is compared; the cause that follows the colon is left open.
    EXPECT_TRUE(result.error().message.starts_with("홈페이지에서 쓰기 인증서(relay.cert)를 쓰지 못했어요: "))
        << result.error().message;
    EXPECT_EQ(harness.log().find("홈페이지에서 쓰기를 켰어요"), std::string::npos);
    // A failed store must not restart the running helper either.
    EXPECT_EQ(harness.launches().size(), 1u);
}

} // namespace vantle::NetSupervisorWebTests
