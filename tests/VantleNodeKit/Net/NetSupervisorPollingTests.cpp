/*
 * Runs a supervisor against a scripted join helper and checks how the answers of the helper's
 * window become the published machine list. A test writes the answers to a JSON file, starts a
 * helper whose first step names that file, then settles until the state or the request log shows
 * the effect. Polling itself runs on the harness's executor, so a test advances time by the
 * supervisor's own intervals rather than sleeping. The first answer has to be written before the
 * start, because the helper may be asked as soon as it reports its window.
 */
#include "NetSupervisorHarness.h"
#include "VantleNodeKit/Net/PeerInfo.h"

namespace vantle::NetSupervisorPollingTests {

using test::NetSupervisorHarness;
using namespace std::chrono_literals;
using Machine = WireNet::Machine;

namespace {

// The window's answers, as the fake helper reads them at each request.
struct FakeWindow {
    // Set before answer() is called, since that writes here. The request log is a second file
    // beside it, with ".requests" added to the name.
    std::filesystem::path file;
    // Kept after writing so a later answer can reuse part of it, as the renaming test does with
    // "status".
    nlohmann::json replies{};

    // Replaces the whole script instead of merging into it: a key left out of the next call is
    // gone, so "status" must be repeated when only "names" changes.
    void answer(const nlohmann::json& next) {
        replies = next;
        test::writeFile(file, replies.dump());
    }
    // Paths in the order they were asked, one per line. The log is not cleared between answers, so
    // counts add up over a test: three after the first polling, four after the second.
    std::vector<std::string> requests() const {
        std::vector<std::string> paths;
        std::istringstream lines(test::readFile(file.string() + ".requests"));
        for (std::string line; std::getline(lines, line);)
            paths.push_back(line);
        return paths;
    }
};

// Each entry covers one rule: p1 has every field, p2 has no "os" and is still asked for its name,
// p3 is a phone, and p/4 is offline with a slash in its id.
const nlohmann::json peers = nlohmann::json::array({
    {{"id", "p1"},
     {"hostname", "lee-pc"},
     {"os", "windows"},
     {"online", true},
     {"direct", true},
     {"relay", ""}},
    {{"id", "p2"}, {"hostname", "park-pc"}, {"online", true}},
    {{"id", "p3"}, {"hostname", "phone"}, {"os", "iOS"}, {"online", true}},
    {{"id", "p/4"}, {"hostname", "off-pc"}, {"os", "linux"}, {"online", false}, {"relay", "fra"}},
});

} // namespace

TEST(NetSupervisor, PollingListsTheMachinesAndLearnsTheNamesOfDesktopPeers) {
    NetSupervisorHarness harness;
    FakeWindow window{harness.folder / "window.json"};
    // Names by peer id. The one for p1 is padded with spaces and must come out trimmed.
    window.answer({{"status", {{"id", "me"}, {"hostname", "kim-pc.mesh"}, {"peers", peers}}},
                   {"names", {{"p1", "  이씨의 PC "}, {"p2", "박씨"}, {"p3", "phone"}}}});
    // A name remembered from an earlier run, which the later peers.json must still hold beside the
    // one learnt for p1.
    harness.write("peers.json", R"({"p2":"박씨"})");
    harness.makeMember();
    // The first step reports the window; waiting for input then keeps the helper running while the
    // test polls.
    harness.start({{{"window", window.file.string()}}, {{"waitInput", true}}});

    const std::vector<Machine> expected{
        {.id = "p1",
         .name = "이씨의 PC",
         .hostname = "lee-pc",
         .os = "windows",
         .online = true,
         .direct = true},
        {.id = "p2", .name = "박씨", .hostname = "park-pc", .online = true},
        {.id = "p3", .name = "phone", .hostname = "phone", .os = "iOS", .online = true},
        {.id = "p/4", .name = "off-pc", .hostname = "off-pc", .os = "linux", .relay = "fra"},
    };
    // Comparing the whole list also waits for the names, which take further requests after the
    // status. Machines that are not asked show their hostname as the name.
    ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().machines == expected; }))
        << WireCoding::write(harness.supervisor->current());
    EXPECT_EQ(harness.supervisor->current().name, "kim-pc.mesh");
    // Phones and machines that are away are not asked; every request carried the mesh mark.
    EXPECT_EQ(window.requests(),
              (std::vector<std::string>{"/status", "/peer/p1/api/info", "/peer/p2/api/info"}));
    // Only names learnt from a peer are stored. The hostnames standing in for p3 and p/4 must not
    // end up here.
    EXPECT_EQ(nlohmann::json::parse(test::readFile(harness.data / "peers.json")),
              (nlohmann::json{{"p1", "이씨의 PC"}, {"p2", "박씨"}}));

    // The same answer again is not sent to devices, and names are not asked again so soon.
    const std::size_t sent = harness.states().size();
    harness.executor.advance(NetSupervisor::pollInterval);
    harness.hubQueue.runUntilIdle();
    EXPECT_EQ(harness.states().size(), sent);
    // The three requests from before plus one more "/status".
    EXPECT_EQ(window.requests().size(), 4u);

    // A peer's node renamed: learnt at its next asking, shown and remembered.
    window.answer({{"status", window.replies["status"]}, {"names", {{"p1", "새 이름"}, {"p2", "박씨"}}}});
    harness.executor.advance(NetSupervisor::peerNameInterval);
    // Index 0 is p1, as the list keeps the order of the status answer.
    ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().machines[0].name == "새 이름"; }));
    EXPECT_EQ(nlohmann::json::parse(test::readFile(harness.data / "peers.json")),
              (nlohmann::json{{"p1", "새 이름"}, {"p2", "박씨"}}));
}

TEST(NetSupervisor, AStatusTheWindowCannotGiveChangesNothing) {
    for (const int statusCode : {404, 200}) {
        NetSupervisorHarness harness;
        FakeWindow window{harness.folder / "window.json"};
        // A 200 whose body is not a status: peers missing.
        window.answer({{"statusCode", statusCode}, {"status", {{"id", "me"}, {"hostname", "kim-pc.mesh"}}}});
        harness.makeMember();
        harness.start({{{"window", window.file.string()}}, {{"waitInput", true}}});
        // The state does not change here, so the request count is the only thing to wait for.
        ASSERT_TRUE(harness.settle([&] { return window.requests().size() == 1; })) << statusCode;
        harness.executor.advance(NetSupervisor::pollInterval);
        // A second request shows that a failed asking does not end the polling.
        ASSERT_TRUE(harness.settle([&] { return window.requests().size() == 2; })) << statusCode;
        // Delivers whatever is still queued, so a wrongly published state would be seen below.
        harness.hubQueue.runUntilIdle();
        // Neither a name nor machines: even the hostname that the incomplete answer does carry is
        // not taken over.
        EXPECT_EQ(harness.states().back(), (WireNet{.phase = WireNet::Phase::joined})) << statusCode;
    }
}

TEST(NetSupervisor, WhenTheJoinHelperEndsItsMachinesStayListedOfflineAndPollingStops) {
    NetSupervisorHarness harness;
    FakeWindow window{harness.folder / "window.json"};
    window.answer({{"status", {{"id", "me"}, {"hostname", "kim-pc.mesh"}, {"peers", peers}}}});
    harness.makeMember();
    const auto end = harness.folder / "end";
    // The helper lives until the test creates the file "end", then exits with status 3.
    harness.start({{{"window", window.file.string()}}, {{"waitFile", end.string()}}, {{"exit", 3}}});
    // The list has to be filled before the helper ends, or there would be nothing to keep.
    ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().machines.size() == 4; }));

    test::writeFile(end, "");
    ASSERT_TRUE(
        harness.settle([&] { return harness.supervisor->current().phase == WireNet::Phase::failed; }));
    const WireNet state = harness.supervisor->current();
    EXPECT_EQ(state.name, "kim-pc.mesh");
    // Three of the four were online in the last answer, so this shows the flags being cleared
    // while the entries stay.
    for (const Machine& machine : state.machines)
        EXPECT_FALSE(machine.online) << machine.id;
    EXPECT_EQ(harness.supervisor->hub().window(), std::nullopt);
    // Not a member any more, so nothing restarts and asks the window.
    std::filesystem::remove_all(harness.data / "net");
    const std::size_t asked = window.requests().size();
    harness.executor.advance(NetSupervisor::pollInterval * 2);
    EXPECT_EQ(window.requests().size(), asked);
}

// The node may let the supervisor go while the window is being asked: it goes at once, and the window is
// asked no more.
TEST(NetSupervisor, GoesWhileTheWindowIsAsked) {
    NetSupervisorHarness harness;
    FakeWindow window{harness.folder / "window.json"};
    // With no peers an asking is a single "/status" request, which makes the count of two below
    // exact.
    const nlohmann::json status{
        {"id", "me"}, {"hostname", "kim-pc.mesh"}, {"peers", nlohmann::json::array()}};
    window.answer({{"status", status}});
    harness.makeMember();
    const auto ended = harness.folder / "ended";
    harness.start({{{"window", window.file.string()}}, {{"waitFile", ended.string()}}, {{"exit", 0}}});
    // The name appears only once the first asking is complete, so the next one is the one that
    // gets held.
    ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().name == "kim-pc.mesh"; }));
    // Keeps the helper object alive past the supervisor, so its release can be watched at the end.
    const std::shared_ptr<const NetChild> helper = harness.supervisor->joinHelper();
    ASSERT_NE(helper, nullptr);
    // Weak, so that watching the supervisor does not itself keep it alive.
    const std::weak_ptr<NetSupervisor> owner = harness.supervisor;

    // The next asking waits for the window until the supervisor has gone: due with that asking and set
    // after it, this runs once the asking waits.
    const auto released = harness.folder / "released";
    // The answer is held until the file "released" exists, and only the callback below writes it,
    // after the supervisor was dropped.
    window.answer({{"status", status}, {"hold", released.string()}});
    bool goneWhileAsked = false;
    harness.executor.postAt(harness.executor.now() + NetSupervisor::pollInterval, [&] {
        harness.supervisor.reset();
        // Read before the answer is released: true only if the waiting asking holds no owning
        // pointer.
        goneWhileAsked = owner.expired();
        test::writeFile(released, "");
    });
    harness.executor.advance(NetSupervisor::pollInterval);
    EXPECT_TRUE(goneWhileAsked) << "an asking that waits for the window must not keep the supervisor alive";
    EXPECT_EQ(window.requests().size(), 2u);
    EXPECT_EQ(harness.executor.advance(NetSupervisor::pollInterval * 2), 0u) << "the window is asked no more";

    // The helper a supervisor that went without stopping leaves behind ends, and its end is read.
    test::writeFile(ended, "");
    // A count of one means the test's own pointer is the last, so whatever was watching the helper
    // has let go of it.
    EXPECT_TRUE(harness.settle([&] { return helper.use_count() == 1; }));
}

TEST(NetSupervisor, AWindowReportedWithoutAHostIsOnThisMachine) {
    NetSupervisorHarness harness;
    FakeWindow window{harness.folder / "window.json"};
    window.answer({{"status", {{"id", "me"}, {"hostname", "kim-pc.mesh"}, {"peers", peers}}}});
    harness.makeMember();
    harness.start({{{"window", window.file.string()}, {"host", ""}}, {{"waitInput", true}}});
    ASSERT_TRUE(harness.settle([&] { return harness.supervisor->current().machines.size() == 4; }))
        << WireCoding::write(harness.supervisor->current());
    // The empty host is kept as reported, and the four machines above show that the window was
    // still reached with it.
    EXPECT_EQ(harness.supervisor->hub().window()->host, "");
}

TEST(PeerInfo, IdsAreOnePathSegment) {
    // ASCII letters and digits stay; everything else is escaped byte by byte, even "-", "." and
    // "~". "/" becomes %2F, so an id cannot add a path segment, and "é" gives two escapes for its
    // two UTF-8 bytes.
    EXPECT_EQ(PeerInfo::encodedSegment("nAbc-12/x y.z~é"), "nAbc%2D12%2Fx%20y%2Ez%7E%C3%A9");
}

} // namespace vantle::NetSupervisorPollingTests
