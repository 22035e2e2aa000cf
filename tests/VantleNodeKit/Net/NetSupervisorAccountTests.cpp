/*
 * Drives account logins and logouts through a NetSupervisor whose helpers are scripted fakes. Each
 * test prepares files in the data folder, starts the harness with steps for the helpers, performs
 * a command, and then checks its reply, the published state, the files, the recorded launches and
 * the log. The fake join helper can also serve a window that names the network it is in, which
 * decides whether a login joins, stays put or moves. Waiting for a state before a command matters,
 * because the helpers' answers arrive asynchronously.
 */
#include "NetSupervisorHarness.h"

#include <sys/stat.h>

namespace vantle::NetSupervisorAccountTests {

using test::certificate;
using test::done;
using test::NetSupervisorHarness;
using test::readFile;
using test::says;
using test::writeFile;

namespace {

using Phase = WireNet::Phase;

// The exact bytes the supervisor is expected to write, so key order and spacing count. The logout
// test also uses it as input.
const std::string accountFile = R"({"email":"kim@example.com","network":"kim-net"})";
// The answer of the relay key helper. Its value has to equal the key in certificate("node",
// "KEY"), or a login with that certificate is refused.
const nlohmann::json keyLine{{"public", "KEY"}};

// The space and the newline around the invite are deliberate: the join helper must receive it
// trimmed, as vantle1.account.
NetCommand::Login login(std::optional<std::string> cert = std::nullopt) {
    return {" vantle1.account\n", "kim@example.com", "kim-net", std::move(cert)};
}

// The join helper's window answering as a member of the network of `user`.
nlohmann::json windowAs(NetSupervisorHarness& harness, const std::string& user, int logoutStatus = 200) {
    // The fake window takes its replies from this file, so user and logoutStatus decide what the
    // supervisor learns and how its logout request is answered.
    const auto replies = harness.folder / "window.json";
    writeFile(
        replies,
        nlohmann::json{
            {"status",
             {{"id", "n1"}, {"hostname", "kim-pc"}, {"user", user}, {"peers", nlohmann::json::array()}}},
            {"logoutStatus", logoutStatus}}
            .dump());
    // The waitInput step keeps the helper running after its window is set up, as a joined helper
    // would.
    return {{{"window", replies.string()}}, {{"waitInput", true}}};
}

// The requests the fake window received, kept beside its replies file. Tests search it for POST
// /logout to tell whether the network was left on the server as well.
std::string windowRequests(const NetSupervisorHarness& harness) {
    return readFile(harness.folder / "window.json.requests");
}

bool joined(NetSupervisorHarness& harness) {
    return harness.settle([&] { return harness.supervisor->current().phase == Phase::joined; });
}

} // namespace

TEST(NetSupervisor, ALoginJoinsTheAccountsNetworkAndRemembersTheAccountOnceIn) {
    NetSupervisorHarness harness;
    harness.write("relay.key", "secret key");
    harness.start({{"relay key", {says(keyLine)}}, {"join", harness.joinsThenWaits()}});
    // The login's certificate is checked against this PC's key, so wait until the web state is
    // there before logging in.
    ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().web.has_value(); }));

    const std::string cert = certificate("node", "KEY");
    EXPECT_EQ(harness.perform(login(cert)), done());
    EXPECT_EQ(readFile(harness.data / "account.json"), accountFile);
    struct stat file {};
    ASSERT_EQ(::stat((harness.data / "account.json").c_str(), &file), 0);
    // The mask drops the file type bits and leaves the permissions: the account file may be read
    // and written by its owner and nobody else.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(harness.data / "relay.cert"), cert);
    ASSERT_EQ(harness.launches().size(), 1u);
    EXPECT_EQ(harness.launches()[0]["env"]["VANTLE_INVITE"], "vantle1.account");
    EXPECT_EQ(harness.supervisor->current().account, WireNet::Account{"kim@example.com"});
    EXPECT_NE(harness.log().find(" INFO Vantle Code 계정으로 로그인했어요 (기기 네트워크 kim-net)\n"),
              std::string::npos);
}

// A helper still trying when the login gives up waiting keeps the account for when it gets in; one
// that ends takes it along.
TEST(NetSupervisor, AnAccountIsRememberedOnlyWhenTheJoinHelperGetsIn) {
    {
        NetSupervisorHarness harness;
        const auto go = harness.folder / "go";
        nlohmann::json steps = harness.joinsThenWaits();
        // Put in front of the joining steps, this holds the helper before it reports ready until
        // the go file exists.
        steps.insert(steps.begin(), nlohmann::json{{"waitFile", go.string()}});
        harness.start({{"join", steps}});
        const auto result = harness.begin(login());
        ASSERT_TRUE(harness.settleLaunches(1));
        // Moving the manual clock by the whole wait makes the login give up without any real
        // delay. The helper is still held at its first step.
        harness.executor.advance(NetSupervisor::joinWait);
        ASSERT_TRUE(harness.settle([&] { return result->has_value(); }));
        EXPECT_EQ(**result,
                  test::failed("기기 네트워크에 들어가는 데 너무 오래 걸려요. 계속 시도하는 중이에요."));
        EXPECT_FALSE(std::filesystem::exists(harness.data / "account.json"));

        // Now the same helper gets in, after the command has already answered with a failure. The
        // account must therefore be held outside the pending command until this point.
        writeFile(go, "");
        ASSERT_TRUE(joined(harness));
        EXPECT_EQ(readFile(harness.data / "account.json"), accountFile);
        EXPECT_EQ(harness.supervisor->current().account, WireNet::Account{"kim@example.com"});
    }
    {
        NetSupervisorHarness harness;
        // The helper ends without joining, and its exit code 2 has to turn up in the reply. The
        // account is then dropped, not kept for a later join.
        harness.start({{"join", {{{"exit", 2}}}}});
        EXPECT_EQ(harness.perform(login()), test::failed("기기 네트워크 도우미가 끝났어요 (코드 2)"));
        EXPECT_FALSE(std::filesystem::exists(harness.data / "account.json"));
        EXPECT_EQ(harness.supervisor->current().account, std::nullopt);
    }
}

TEST(NetSupervisor, ALoginIntoTheNetworkThisPCIsInOnlyRemembersTheAccount) {
    NetSupervisorHarness harness;
    harness.makeMember();
    harness.write("relay.key", "secret key");
    const std::string cert = certificate("node", "KEY");
    harness.write("relay.cert", cert);
    harness.start({{"relay key", {says(keyLine)}}, {"join", windowAs(harness, "kim-net@example.com")}});
    ASSERT_TRUE(joined(harness));
    // Being joined does not mean that the key is known yet, as the two come from different
    // helpers. The certificate check needs the key.
    ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().web->key.has_value(); }));

    EXPECT_EQ(harness.perform(login(cert)), done());
    EXPECT_EQ(readFile(harness.data / "account.json"), accountFile);
    EXPECT_EQ(harness.supervisor->current().account, WireNet::Account{"kim@example.com"});
    EXPECT_EQ(harness.launches().size(), 1u);
    EXPECT_EQ(windowRequests(harness).find("POST /logout"), std::string::npos);
    EXPECT_NE(harness.log().find(
                  " INFO Vantle Code 계정을 기억했어요. 이미 그 계정의 기기 네트워크(kim-net)에 있어요.\n"),
              std::string::npos);
}

// To learn which network it is in, a member whose join helper is not running starts it.
TEST(NetSupervisor, ALoginStartsAMembersJoinHelperToAskItsNetwork) {
    NetSupervisorHarness harness;
    harness.makeMember();
    // Without a helper at start the member stays without a join process. Putting the helper back
    // afterwards leaves it to the login to launch one.
    harness.helper = std::nullopt;
    harness.start({{"join", windowAs(harness, "kim-net")}});
    ASSERT_EQ(harness.supervisor->joinHelper(), nullptr);
    harness.helper = NetSupervisorHarness::fakeHelper;

    EXPECT_EQ(harness.perform(login()), done());
    ASSERT_EQ(harness.launches().size(), 1u);
    // The helper is started on the existing membership, so no invite goes along. The account's
    // invite would be for joining anew, which is not needed when the network turns out to be the
    // same.
    EXPECT_FALSE(harness.launches()[0]["env"].contains("VANTLE_INVITE"));
    EXPECT_EQ(readFile(harness.data / "account.json"), accountFile);
    EXPECT_NE(windowRequests(harness).find("/status\n"), std::string::npos);
}

TEST(NetSupervisor, ALoginFromAnotherNetworkLogsOutThereAndMoves) {
    NetSupervisorHarness harness;
    harness.makeMember();
    harness.write("relay.cert", "old.certificate");
    harness.start({{"join", windowAs(harness, "other-net")}});
    ASSERT_TRUE(joined(harness));

    EXPECT_EQ(harness.perform(login()), done());
    EXPECT_NE(windowRequests(harness).find("POST /logout\n"), std::string::npos);
    // The first launch is the member's own, without an invite; the second comes after the logout
    // and carries the account's invite.
    ASSERT_EQ(harness.launches().size(), 2u);
    EXPECT_FALSE(harness.launches()[0]["env"].contains("VANTLE_INVITE"));
    EXPECT_EQ(harness.launches()[1]["env"]["VANTLE_INVITE"], "vantle1.account");
    // Without a certificate of the new account, the old one goes.
    EXPECT_FALSE(std::filesystem::exists(harness.data / "relay.cert"));
    EXPECT_EQ(readFile(harness.data / "account.json"), accountFile);
    const auto states = harness.states();
    // The moving message is gone by the time the login answers, so it is looked for in the history
    // of states and not in the current one.
    EXPECT_TRUE(std::ranges::any_of(states, [](const WireNet& state) {
        return state.message ==
               "지금 기기 네트워크에서 로그아웃하고 Vantle Code 계정의 기기 네트워크로 옮기는 중이에요…";
    }));
    EXPECT_EQ(states.back().phase, Phase::joined);
    EXPECT_EQ(states.back().account, WireNet::Account{"kim@example.com"});
    const std::string log = harness.log();
    EXPECT_NE(log.find(" INFO 다른 기기 네트워크에 있어요. 로그아웃하고 Vantle Code 계정의 기기 "
                       "네트워크(kim-net)로 옮겨요.\n"),
              std::string::npos);
    EXPECT_NE(log.find(" INFO Vantle Code 계정으로 로그인했어요 (기기 네트워크 kim-net)\n"),
              std::string::npos);
    // The first helper was stopped on purpose, so its end must not be logged as if it had gone by
    // itself.
    EXPECT_EQ(log.find("도우미(join)가 끝났어요"), std::string::npos) << log;
}

TEST(NetSupervisor, ALogoutLeavesWhateverTheControlServerAnswers) {
    struct Case {
        const char* name;
        std::optional<int> logoutStatus; // none: the window cannot be reached
        std::string logged;
    };
    const Case cases[] = {
        {"logged out", 200, ""},
        {"refused", 500, " ERROR 제어 서버에서 이 기기를 로그아웃하지 못했어요 (500). 그대로 나가요.\n"},
        {"unreachable", std::nullopt,
         " ERROR 제어 서버에서 이 기기를 로그아웃하지 못했어요 (닿지 못함). 그대로 나가요.\n"},
    };
    for (const Case& c : cases) {
        NetSupervisorHarness harness;
        harness.makeMember();
        harness.write("account.json", accountFile);
        harness.write("relay.cert", "a.certificate");
        // Without a status the helper reports ready but serves no window, so the logout request
        // has nothing to reach. The member still counts as joined.
        harness.start({{"join", c.logoutStatus ? windowAs(harness, "kim-net", *c.logoutStatus)
                                               : nlohmann::json{says(NetSupervisorHarness::readyLine),
                                                                {{"waitInput", true}}}}});
        ASSERT_TRUE(joined(harness)) << c.name;

        EXPECT_EQ(harness.perform(NetCommand::Logout{}), done()) << c.name;
        // The account, the certificate and the membership folder go in all three cases. A refusal
        // by the control server is logged but does not keep this PC in the network.
        for (const char* file : {"account.json", "relay.cert", "net"})
            EXPECT_FALSE(std::filesystem::exists(harness.data / file)) << c.name << ": " << file;
        EXPECT_EQ(harness.supervisor->current(), WireNet::off()) << c.name;
        const std::string log = harness.log();
        EXPECT_NE(log.find(" INFO Vantle Code 계정에서 로그아웃했어요\n"), std::string::npos) << c.name;
        // An empty text stands for no failure expected, so the log is searched for the part that
        // both failure messages share.
        if (c.logged.empty()) {
            EXPECT_EQ(log.find("로그아웃하지 못했어요"), std::string::npos) << c.name << "\n" << log;
        } else {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        }
        if (c.logoutStatus) {
            EXPECT_NE(windowRequests(harness).find("POST /logout\n"), std::string::npos) << c.name;
        }
        // With the files gone there is nothing left to log out of, and the command must still
        // succeed.
        EXPECT_EQ(harness.perform(NetCommand::Logout{}), done()) << c.name << ": again";
    }
}

} // namespace vantle::NetSupervisorAccountTests
