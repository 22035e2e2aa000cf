/*
 * Runs a real port service against a temporary ports.json, loopback sockets and a hub that the
 * tests fill by hand. Requests go through machine lookup to a tunnel with its own local listener,
 * and the outcome is checked in three places: the saved file, the log and the lists sent to a
 * subscriber. Published lists and timers depend on a manual queue, so a test has to run or advance
 * it before looking at what the subscriber received. Connection counts change on real sockets
 * instead, and are waited for by polling.
 */
#include "Platform/ManualExecutor.h"
#include "TunnelPeers.h"
#include "VantleNodeKit/Net/Ports/PortService.h"
#include "VantleNodeKit/Net/RecordingDevice.h"

#include <gtest/gtest.h>

namespace vantle::PortServiceTests {
namespace {

using namespace std::chrono_literals;
using test::CapturedLog;
using test::echoAfterEnd;
using test::eventually;
using test::LoopbackServer;
using test::readAll;
using test::readFile;
using test::TestWindow;
using test::writeFile;

// A port nothing listens on just now.
int freePort() {
    // Port 0 lets the system pick an unused port. The listener is a temporary that ends with this
    // statement, so the number is free again when the caller gets it.
    return Socket::listen("127.0.0.1", 0, 1)->localPort();
}

// "twin" and "Twin" differ only in case, which makes a lookup that ignores case ambiguous. "Box"
// has a host name too, and no other name equals it.
const std::vector<WireNet::Machine> machines{
    {.id = "m1", .name = "Box", .hostname = "box-host"},
    {.id = "m2", .name = "twin"},
    {.id = "m3", .name = "Twin"},
};

// Member order matters here: the hub refers to the queue, so the queue is declared first and
// destroyed after it. The service and the sink are declared later still and go before both.
class PortServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Stopping comes before draining, so that work still queued, including what stopping adds,
        // runs while the hub, sink and folder exist.
        if (service)
            service->stop();
        queue.runUntilIdle();
    }

    // The member keeps only the newest service, and teardown stops only that one. A test that
    // calls this again has to stop the earlier service itself.
    std::shared_ptr<PortService> make() {
        service = PortService::create(file(), hub, "s3cret", queue);
        return service;
    }
    // Drains the queue after publishing, so that what the hub queued for this change is done
    // before the test goes on.
    void join() {
        WireNet net;
        net.phase = WireNet::Phase::joined;
        net.machines = machines;
        hub.publish(net);
        queue.runUntilIdle();
    }
    std::filesystem::path file() const { return folder / "ports.json"; }
    // For use once a decodable file exists, since the decoded value is dereferenced without a
    // check.
    PortService::Settings saved() const { return *PortService::Settings::decode(readFile(file())); }

    test::TemporaryFolder folder;
    ManualExecutor queue;
    NetHub hub{queue};
    std::shared_ptr<PortService> service;
    std::shared_ptr<test::RecordingPortsDevice> sink = std::make_shared<test::RecordingPortsDevice>();
};

TEST_F(PortServiceTest, OpenRefusals) {
    make();
    // The port and the machine are both valid here, so the refusal comes from the network not
    // being joined yet.
    EXPECT_EQ(service->open("m1", 80, std::nullopt).error().message, "기기 네트워크에 들어가 있지 않아요");
    join();
    // The range is tested just outside both ends, 0 and 65536. For " twin " the failure quotes the
    // trimmed key and lists the ids of both matches, in machine order, as those ids are what the
    // user must choose between.
    const struct {
        std::string machine;
        std::int64_t port;
        std::string failure;
    } cases[] = {
        {"m1", 0, "포트는 1~65535예요: 0"},
        {"m1", 65536, "포트는 1~65535예요: 65536"},
        {" twin ", 80, "'twin' 이름의 기기가 여럿이에요. 기기 ID로 골라 주세요: m2, m3"},
        {"nobody", 80, "기기 네트워크에 그런 기기가 없어요: nobody"},
    };
    for (const auto& refusal : cases)
        EXPECT_EQ(service->open(refusal.machine, refusal.port, std::nullopt).error().message,
                  refusal.failure);
    // The highest valid port is accepted. The hub has no window at this point, so opening a tunnel
    // does not depend on reaching the other machine.
    EXPECT_TRUE(service->open("m1", 65535, std::nullopt));
}

TEST(PortServiceResolveTest, AnExactIdComesBeforeNamesAndHostNamesAndCaseIsIgnored) {
    // The key "b" is the name of the first machine and the id of the second. The second has to win
    // although it comes later in the list, so ids are tried over the whole list before names.
    const std::vector<WireNet::Machine> list{
        {.id = "a", .name = "b"},
        {.id = "b", .name = "Box"},
        {.id = "c", .name = "Other", .hostname = "Box-Host"},
    };
    const struct {
        std::string key;
        std::string id;
    } cases[] = {{" b\n", "b"}, {"BOX", "b"}, {"box-host", "c"}, {"a", "a"}};
    for (const auto& entry : cases)
        EXPECT_EQ(PortService::resolve(entry.key, list)->id, entry.id) << entry.key;
}

TEST_F(PortServiceTest, OpeningTwiceReusesTheTunnelAndClosingPublishesTheShorterList) {
    CapturedLog log;
    make();
    join();
    service->subscribe(UUID::random(), sink);
    const int remote = freePort();

    // Blanks around both the machine key and the label are dropped, and the machine is found
    // without regard to case.
    const auto opened = service->open(" box ", remote, " web ");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->machineName, "Box");
    EXPECT_EQ(opened->label, "web");
    EXPECT_TRUE(Socket::accepts("127.0.0.1", static_cast<std::uint16_t>(opened->localPort), 5));
    // The same machine and remote port give back the running tunnel unchanged: same id, same local
    // port, and the label stays "web" although "other" was asked for.
    const auto again = service->open("BOX", remote, "other");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *opened);

    const PortService::Settings settings = saved();
    EXPECT_TRUE(settings.allowIncoming);
    ASSERT_EQ(settings.ports.size(), 1u);
    EXPECT_EQ(settings.ports[0],
              (PortService::Settings::Saved{opened->id, "m1", "Box", remote, opened->localPort, "web"}));
    // The file is written indented, with the incoming permission ahead of the ports.
    EXPECT_NE(readFile(file()).find("\n  \"allowIncoming\": true,\n  \"ports\": ["), std::string::npos);

    EXPECT_TRUE(service->close(opened->id));
    // The id is gone after the first close, so a second close reports false.
    EXPECT_FALSE(service->close(opened->id));
    queue.runUntilIdle();
    // The subscriber gets the empty list on subscribing, then one list for the open and one for
    // the close. The repeated open and the failed close change nothing and send nothing.
    EXPECT_EQ(sink->received(), (std::vector<std::vector<WirePort>>{{}, {*opened}, {}}));
    EXPECT_EQ(log.occurrences("포트 연결을 닫았어요 (127.0.0.1:" + std::to_string(opened->localPort) + ")"),
              1u);
    EXPECT_FALSE(Socket::accepts("127.0.0.1", static_cast<std::uint16_t>(opened->localPort), 1));
    EXPECT_TRUE(saved().ports.empty());
}

TEST_F(PortServiceTest, SettingsFilesKeepWhatTheyAllowAcrossSaves) {
    // Each text is loaded, then opening a tunnel forces a save, and the saved permission is
    // compared. A missing key means allowed. A file that fails to decode means forbidden, and the
    // save writes that down as false, so the block outlives the broken file it came from.
    const struct {
        std::string text;
        bool allowIncoming;
        bool logged;
    } cases[] = {
        {"{}", true, false},
        {R"({"allowIncoming": false})", false, false},
        {R"({"ports": [{"id": "not a uuid", "machine": "m1", "port": 1, "localPort": 2}]})", false, true},
        {"[", false, true},
    };
    for (const auto& entry : cases) {
        CapturedLog log;
        writeFile(file(), entry.text);
        make();
        join();
        EXPECT_TRUE(service->list().empty());
        ASSERT_TRUE(service->open("m1", freePort(), std::nullopt)) << entry.text;
        EXPECT_EQ(saved().allowIncoming, entry.allowIncoming) << entry.text;
        EXPECT_EQ(
            log.occurrences("ports.json을 읽지 못했어요. 다른 기기가 이 PC 포트에 붙는 것을 막아 둬요: "),
            entry.logged ? 1u : 0u);
        // The next round replaces the service, so this one has to let go of its tunnel first.
        service->stop();
    }
}

// What the join helper is told: a file that does not decode as a whole forbids incoming tunnels, even
// when the key itself allows them.
TEST_F(PortServiceTest, TheFileAllowsIncomingTunnelsOnlyWhenItAllDecodes) {
    // A file that does not exist is the normal first run: incoming tunnels are allowed and nothing
    // is logged. One bad id in the ports list is enough to override a permission of true.
    const struct {
        std::optional<std::string> text;
        bool allowIncoming;
        bool logged;
    } cases[] = {
        {std::nullopt, true, false},
        {R"({"allowIncoming": true})", true, false},
        {R"({"allowIncoming": false, "ports": []})", false, false},
        {R"({"allowIncoming": true, "ports": [{"id": "not a uuid", "machine": "m1", "port": 1, "localPort": 2}]})",
         false, true},
        {R"({"allowIncoming": true, "ports": 7})", false, true},
        {"[", false, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text.value_or("(no file)"));
        CapturedLog log;
        std::filesystem::remove(file());
        if (entry.text)
            writeFile(file(), *entry.text);
        EXPECT_EQ(PortService::Settings::read(file()).allowIncoming, entry.allowIncoming);
        // The text searched for includes the level and the file's path, so both are checked along
        // with the message.
        EXPECT_EQ(log.occurrences(
                      " ERROR ports.json을 읽지 못했어요. 다른 기기가 이 PC 포트에 붙는 것을 막아 둬요: " +
                      file().string()),
                  entry.logged ? 1u : 0u);
    }
}

TEST_F(PortServiceTest, RestoreMovesATunnelWhosePortIsTakenAndRewritesTheFile) {
    CapturedLog log;
    // Held until the test ends. If this listener went away, the port would be free and the first
    // tunnel would have no reason to move.
    const auto taken = Socket::listen("127.0.0.1", 0, 1);
    const int kept = freePort();
    const UUID first = UUID::random();
    const UUID second = UUID::random();
    // The first entry has no machineName and the second has one. That decides what the list shows
    // before the network is joined: the bare id "m1" for the first, "twin" for the second.
    writeFile(file(), R"({"ports":[{"id":")" + first.upper() + R"(","machine":"m1","port":7,"localPort":)" +
                          std::to_string(taken->localPort()) + R"(},{"id":")" + second.upper() +
                          R"(","machine":"m2","machineName":"twin","port":8,"localPort":)" +
                          std::to_string(kept) + "}]}");
    make();
    // Runs before any network is joined, so restoring needs only the file and free local ports.
    service->restore();

    const PortService::Settings settings = saved();
    ASSERT_EQ(settings.ports.size(), 2u);
    // Only the first tunnel moves. The second keeps its port, and the order of the file is
    // preserved.
    EXPECT_NE(settings.ports[0].localPort, taken->localPort());
    EXPECT_EQ(settings.ports[1].localPort, kept);
    EXPECT_EQ(log.occurrences("127.0.0.1:" + std::to_string(taken->localPort()) + "을 다른 프로그램이 써서 " +
                              std::to_string(settings.ports[0].localPort) + "로 열었어요"),
              1u);
    EXPECT_EQ(log.occurrences("포트 연결 2개를 다시 열었어요"), 1u);
    // Names come from the network once it lists the machine, from the file until then.
    EXPECT_EQ(service->list()[0].machineName, "m1");
    EXPECT_EQ(service->list()[1].machineName, "twin");
    join();
    // No tunnel was reopened in between: the shown name follows the machine list of the moment.
    EXPECT_EQ(service->list()[0].machineName, "Box");
}

TEST_F(PortServiceTest, RestoreLeavesTheFileAloneWhenEveryTunnelKeepsItsPort) {
    const int kept = freePort();
    // This text is compact and has no allowIncoming key, while a save writes an indented file with
    // that key. Any rewrite would therefore show up in the comparison, even if the tunnels stayed
    // the same.
    const std::string text = R"({"ports":[{"id":")" + UUID::random().upper() +
                             R"(","machine":"m1","port":7,"localPort":)" + std::to_string(kept) + "}]}";
    writeFile(file(), text);
    make();
    service->restore();
    EXPECT_TRUE(Socket::accepts("127.0.0.1", static_cast<std::uint16_t>(kept), 5));
    EXPECT_EQ(readFile(file()), text);
}

TEST_F(PortServiceTest, OpeningASavedTunnelThatIsNotRunningStartsIt) {
    const int local = freePort();
    const UUID id = UUID::random();
    writeFile(file(), R"({"ports":[{"id":")" + id.upper() + R"(","machine":"m1","port":9,"localPort":)" +
                          std::to_string(local) + "}]}");
    // The service is created without a call to restore, so the saved tunnel is known but has no
    // listener.
    make();
    join();
    const auto opened = service->open("m1", 9, std::nullopt);
    ASSERT_TRUE(opened);
    // The match on machine and remote port reuses the saved entry, so its id survives instead of a
    // second entry being made.
    EXPECT_EQ(opened->id, id);
    EXPECT_TRUE(Socket::accepts("127.0.0.1", static_cast<std::uint16_t>(opened->localPort), 5));
}

TEST_F(PortServiceTest, ConnectionsWithinTheCoalescingTimeAreSentAsOneList) {
    LoopbackServer remote(echoAfterEnd());
    TestWindow window("HTTP/1.1 200 OK\r\n\r\n");
    hub.setWindow(NetHub::Window{"127.0.0.1", window.port()});
    make();
    join();
    const auto opened = service->open("m1", remote.port(), std::nullopt);
    ASSERT_TRUE(opened);
    service->subscribe(UUID::random(), sink);
    // Delivers the list sent on subscribing, so that later lists can be counted from one.
    queue.runUntilIdle();
    ASSERT_EQ(sink->received().size(), 1u);

    // Both sockets stay open in these variables, which holds the count at 2 until the clients end
    // below.
    auto first = Socket::connect("127.0.0.1", static_cast<std::uint16_t>(opened->localPort));
    auto second = Socket::connect("127.0.0.1", static_cast<std::uint16_t>(opened->localPort));
    // The list shows the live count at once; only its publication waits for the timer. The manual
    // clock has not moved yet, so both connections fall within one coalescing time.
    ASSERT_TRUE(eventually([&] { return service->list()[0].connections == 2; }));
    // The count's change callback may still be on its way to setting the timer.
    ASSERT_TRUE(eventually([&] {
        queue.advance(PortService::countCoalescing);
        return sink->received().size() == 2;
    }));
    // A single list goes from 0 straight to 2. Without coalescing, a list with 1 would have come
    // first and the size would be wrong.
    EXPECT_EQ(sink->received()[1][0].connections, 2);
    ASSERT_TRUE(eventually([&] { return window.heads().size() == 2; }));
    // The secret handed to the service on creation reaches the window as a header of the CONNECT
    // request.
    EXPECT_NE(window.heads()[0].find("\r\nX-Vantle-Mesh: s3cret\r\n"), std::string::npos);

    // Each client ends its writing side before reading, because the remote end replies only after
    // seeing that end.
    for (const auto& client : {first, second}) {
        client->write("hi");
        client->shutdownWrite();
        EXPECT_EQ(readAll(*client), "echo:hi");
    }
    // Waiting for 0 before advancing the clock lets both closings share one list, just as both
    // openings did.
    ASSERT_TRUE(eventually([&] { return service->list()[0].connections == 0; }));
    ASSERT_TRUE(eventually([&] {
        queue.advance(PortService::countCoalescing);
        return sink->received().size() == 3;
    }));
    EXPECT_EQ(sink->received()[2][0].connections, 0);
}

TEST_F(PortServiceTest, NothingOpensOnceStopped) {
    make();
    join();
    // The network is still joined and the request is valid, so the refusal that follows comes from
    // the stop alone.
    service->stop();
    EXPECT_EQ(service->open("m1", freePort(), std::nullopt).error().message, "노드가 끝나는 중이에요");
    EXPECT_TRUE(service->list().empty());
}

} // namespace
} // namespace vantle::PortServiceTests
