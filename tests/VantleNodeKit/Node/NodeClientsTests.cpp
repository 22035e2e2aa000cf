/*
 * Sends client messages to a node on behalf of test devices and checks two things: which messages
 * each device gets back, in which order, and what changed in the sessions behind them. A test
 * connects a device, usually authenticates it, and then passes each message through `say`, so the
 * answers can be compared as soon as that call returns; file listings are the exception and have
 * to be waited for. What a device receives piles up in one growing list that starts with its
 * greeting. Tests therefore note the count before a step, or skip the greeting, and look only at
 * what came after.
 */
#include "NodeFixture.h"
#include "Support/Eventually.h"
#include "Wire/TerminalFrame.h"

#include <fstream>
#include <thread>

namespace vantle::NodeClientsTests {

namespace {

using namespace std::chrono_literals;
using test::Device;
using test::NodeFixture;
using M = ClientMessage;

struct DevicesFixture : NodeFixture {
    // Each call issues a code of its own and pairs with it, so two devices in one test hold
    // separate pairings. The name given here is the one an authenticated device later reports.
    std::string pairToken() { return node->pairing.pair(node->pairing.issueCode(), "폰").value().token; }
    void say(const Device& device, ClientMessage message) {
        run(node->receive(std::move(message), device.client));
    }
    // A device given a peer counts as relayed, one without as direct. Neither is authenticated
    // yet: a relayed device must send its auth message too.
    Device connected(std::optional<MeshPeer> peer = std::nullopt) {
        Device device(std::move(peer));
        node->connect(device.client);
        return device;
    }
    // The returned device has already received its greeting, so its count does not start at zero.
    Device authenticated() {
        Device device = connected();
        say(device, {M::Auth{pairToken()}});
        return device;
    }
};

// What a direct device is sent when it authenticates: hello, state, the network's state and the ports.
constexpr std::size_t greeting = 4;

// The reference points into `message`, which must outlive it; that is why tests keep the received
// list in a local before holding on to a part of it. A message of another kind makes `std::get`
// throw, which fails the test.
template <class Kind>
const Kind& as(const ServerMessage& message) {
    return std::get<Kind>(message.kind);
}

} // namespace

TEST(NodeClients, OnlyAuthAndPingPassTheGateBeforeAuthentication) {
    DevicesFixture fixture;
    const Device device = fixture.connected();
    const auto host = fixture.addSession();

    fixture.say(device, {M::Ping{}});
    fixture.say(device, {M::Focus{host->id}});
    fixture.say(device, {M::TerminalAttach{host->id}});
    fixture.say(device, {M::Unknown{"later.kind"}});
    fixture.say(device, {M::Auth{"not a token"}});
    // One answer per message, in order: the ping passes, the next three are stopped before they
    // are looked at, and the last is an auth that was tried and refused. The reasons checked below
    // tell these two refusals apart.
    EXPECT_EQ(device.types(), (std::vector<std::string>{"pong", "unauthorized", "unauthorized",
                                                        "unauthorized", "unauthorized"}));
    const auto messages = device.received();
    EXPECT_EQ(as<ServerMessage::Unauthorized>(messages[1]).reason, Pairing::notAuthenticated);
    EXPECT_EQ(as<ServerMessage::Unauthorized>(messages[4]).reason, Pairing::unknownDevice);
    // A refusal must also leave no trace: the focus and the attach sent above took no effect.
    EXPECT_FALSE(device.client->focus());
    EXPECT_TRUE(host->fanout->attached().empty());

    // Once authenticated, a failed auth keeps the device it has; unknown kinds get no answer.
    fixture.say(device, {M::Auth{fixture.pairToken()}});
    const std::size_t greeted = device.count();
    fixture.say(device, {M::Auth{"wrong"}});
    fixture.say(device, {M::Unknown{"later.kind"}});
    fixture.say(device, {M::Ping{}});
    // Three messages, two answers. The unknown kind, refused as unauthorized before
    // authentication, is now passed over in silence.
    EXPECT_EQ(device.types(greeted), (std::vector<std::string>{"unauthorized", "pong"}));
    EXPECT_TRUE(device.client->isAuthenticated());
}

TEST(NodeClients, AuthenticationGreetsWithHelloAndStateAndRenewsTheSubscriptionsEveryTime) {
    DevicesFixture fixture;
    const Device device = fixture.connected();
    const std::string token = fixture.pairToken();
    fixture.say(device, {M::Auth{token}});
    fixture.say(device, {M::Auth{token}});
    // The network's state and the port list follow the greeting, each as it stands.
    EXPECT_EQ(device.types(),
              (std::vector<std::string>{"hello", "state", "net", "ports", "hello", "state", "net", "ports"}));

    const auto messages = device.received();
    const WireHello& hello = as<ServerMessage::Hello>(messages[0]).hello;
    const NodeIdentity identity = fixture.node->identity();
    EXPECT_EQ(hello.nodeID, identity.id);
    EXPECT_EQ(hello.name, identity.name);
    EXPECT_EQ(hello.roots, fixture.node->files.roots());
    EXPECT_FALSE(hello.viaPeer);
    EXPECT_EQ(as<ServerMessage::State>(messages[1]).state, fixture.node->makeState());
    EXPECT_EQ(device.client->device()->name, "폰");
}

TEST(NodeClients, ARelayedDeviceIsTakenOnTheMeshHelpersWordAndKeptFromThisMachinesNetworkAndPorts) {
    DevicesFixture fixture;
    const Device relayed = fixture.connected(MeshPeer{"m1", "사무실 PC"});
    // The empty token is accepted because the device came with a peer, whose name it then takes.
    fixture.say(relayed, {M::Auth{""}});
    ASSERT_EQ(relayed.types(), (std::vector<std::string>{"hello", "state"}));
    EXPECT_EQ(as<ServerMessage::Hello>(relayed.received()[0]).hello.viaPeer, true);
    EXPECT_EQ(relayed.client->device()->name, "사무실 PC");

    fixture.say(relayed, {M::OpenPort{"m2", 8080, std::nullopt}});
    fixture.say(relayed, {M::Net{NetCommand{NetCommand::Leave{}}}});
    // Skips hello and state, the whole greeting of a relayed device. Both requests are answered
    // with an error and not as unauthorized, since the device is authenticated and only these
    // commands are closed to it.
    const auto answers = relayed.received(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(as<ServerMessage::Error>(answers[0]).message, "포트 연결은 그 PC에 직접 붙은 화면에서만 열고 닫을 수 있어요");
    EXPECT_EQ(as<ServerMessage::Error>(answers[1]).message, "기기 네트워크 설정은 그 기기에 직접 붙은 화면에서만 바꿀 수 있어요");
}

TEST(NodeClients, FocusSendsTheWholeChatAndDetailAndMarksTheSessionSeen) {
    DevicesFixture fixture;
    const auto host = fixture.addSession();
    host->core.show(ChatLog::empty().appending(
        {{TranscriptEntry::UserText{"u1", "안녕"}}, {TranscriptEntry::AssistantText{"a1", "네"}}}));
    const Device device = fixture.authenticated();
    const Device away = fixture.authenticated();
    fixture.say(away, {M::Presence{false}});

    fixture.say(away, {M::Focus{host->id}});
    EXPECT_EQ(away.types(greeting), (std::vector<std::string>{"chat", "session", "state"}));
    // Counted only after the other device's focus, so that nothing which that focus may have sent
    // here is mistaken for an answer to this one.
    const std::size_t before = device.count();
    fixture.say(device, {M::Focus{host->id}});
    const auto messages = device.received(before);
    ASSERT_EQ(device.types(before), (std::vector<std::string>{"chat", "session"}))
        << "an unchanged state is not sent again";
    const auto& chat = as<ServerMessage::Chat>(messages[0]);
    EXPECT_EQ(chat.session, host->id);
    // Starting at 0 with a total equal to the number of segments sent means that the chat is
    // whole, with nothing left out at either end.
    EXPECT_EQ(chat.delta.from, 0);
    EXPECT_EQ(chat.delta.total, static_cast<std::int64_t>(chat.delta.segments.size()));
    EXPECT_FALSE(chat.delta.segments.empty());
    EXPECT_EQ(as<ServerMessage::Session>(messages[1]).detail.id, host->id);

    // Focusing again sends the whole chat again; clearing the focus sends nothing.
    fixture.say(device, {M::Focus{host->id}});
    EXPECT_EQ(device.types(before + 2), (std::vector<std::string>{"chat", "session"}));
    fixture.say(device, {M::Focus{std::nullopt}});
    fixture.say(device, {M::Focus{UUID::random()}});
    // Two focuses with two messages each make four; neither the cleared focus nor the one on an
    // unknown session added any.
    EXPECT_EQ(device.count(), before + 4);
    EXPECT_FALSE(device.client->focus() == host->id);
}

TEST(NodeClients, PresenceMarksTheFocusedSessionSeenOnlyWhenActive) {
    DevicesFixture fixture;
    const auto host = fixture.addSession();
    // A finished turn shows as finished until someone looks at it.
    host->core.apply(SessionSignal{SessionSignal::Hook{HookEvent{HookEvent::Stop{}}}}, fixture.wallNow());
    ASSERT_TRUE(host->core.state.display().is<SessionDisplay::Finished>());

    const Device device = fixture.authenticated();
    // Has to come before the focus, which would otherwise mark the session as seen at once.
    fixture.say(device, {M::Presence{false}});
    fixture.say(device, {M::Focus{host->id}});
    EXPECT_TRUE(host->core.state.display().is<SessionDisplay::Finished>());
    // No new focus is needed: becoming active is enough to mark the session already in focus, and
    // the change goes out as a state.
    fixture.say(device, {M::Presence{true}});
    EXPECT_TRUE(host->core.state.display().is<SessionDisplay::Idle>());
    EXPECT_EQ(device.types().back(), "state");
}

TEST(NodeClients, AttachingReplaysTheTerminalAndRedrawsItOnlyWithAProcess) {
    DevicesFixture fixture;
    const auto host = fixture.addSession(80);
    host->fanout->output("hello");
    const auto idle = fixture.addSession();
    // Leaves a session whose fanout can still be attached to, but with no process behind it.
    idle->pty.reset();
    const Device device = fixture.authenticated();

    fixture.say(device, {M::TerminalAttach{host->id}});
    EXPECT_EQ(device.sink->binaryMessages(),
              std::vector<std::string>{TerminalFrame::encode(host->id, "hello")});
    // Attaching takes one column away, 80 to 79, and gives it back 80 ms later. A program redraws
    // its screen when its terminal changes size, and the replayed bytes alone might not make up a
    // full screen.
    EXPECT_EQ(host->pty->size().cols, 79);
    fixture.executor.advance(80ms);
    EXPECT_EQ(host->pty->size().cols, 80);

    fixture.say(device, {M::TerminalAttach{idle->id}});
    // A terminal that has put out nothing still answers the attach, with a frame that has an empty
    // payload.
    EXPECT_EQ(device.sink->binaryMessages().back(), TerminalFrame::encode(idle->id, ""));
    // Input and sizes for a terminal without a process, or for no terminal at all, go nowhere.
    fixture.say(device, {M::TerminalInput{idle->id, "x"}});
    fixture.say(device, {M::TerminalResize{UUID::random(), 100, 30}});
    fixture.say(device, {M::TerminalAttach{UUID::random()}});
    EXPECT_EQ(device.sink->binaryMessages().size(), 2u);

    // Both values are brought into range: the columns down to 500, the rows up from -5 to 5. The
    // limit has to be applied before narrowing, as 1,000,000,000,000 cut to 32 signed bits is
    // negative and would end at the lower limit instead.
    fixture.say(device, {M::TerminalResize{host->id, 1'000'000'000'000, -5}});
    EXPECT_EQ(host->pty->size(), (TerminalSize{500, 5}));

    fixture.say(device, {M::TerminalDetach{host->id}});
    EXPECT_TRUE(host->fanout->attached().empty());
    EXPECT_EQ(idle->fanout->attached(), std::vector<UUID>{device.client->id()});
    // The device never detached from the second terminal, so disconnecting has to do it.
    fixture.node->disconnect(device.client);
    EXPECT_TRUE(idle->fanout->attached().empty());
    EXPECT_EQ(fixture.node->launchedSessionCount(), 1u);
}

TEST(NodeClients, ListsFilesOnAThreadOfItsOwnAndSaysWhyItCannot) {
    DevicesFixture fixture;
    std::ofstream(fixture.folder / "a.txt") << "a";
    const Device device = fixture.authenticated();
    const std::string inside = fixture.folder.path().string();
    fixture.say(device, {M::ListFiles{"r1", inside}});
    fixture.say(device, {M::ListFiles{"r2", "/"}});

    ASSERT_TRUE(test::eventually([&] { return device.count() >= greeting + 2; }));
    ASSERT_EQ(device.count(), greeting + 2);
    // Keyed by request, because the two answers may arrive in either order.
    std::map<std::string, ServerMessage::Files> answers;
    for (const auto& message : device.received(greeting)) {
        const auto& files = as<ServerMessage::Files>(message);
        answers[files.request] = files;
    }
    EXPECT_EQ(answers["r1"].path, inside);
    EXPECT_FALSE(answers["r1"].error);
    ASSERT_FALSE(answers["r1"].entries.empty());
    // A folder that cannot be listed is still answered, with its path repeated, an error and no
    // entries, so the asker can match it to its request.
    EXPECT_EQ(answers["r2"].path, "/");
    EXPECT_TRUE(answers["r2"].entries.empty());
    EXPECT_TRUE(answers["r2"].error);
}

TEST(NodeClients, SettingsAreSavedAndSentToAllButRefusalsOnlyToTheAsker) {
    DevicesFixture fixture;
    const Device asking = fixture.authenticated();
    const Device other = fixture.authenticated();
    const std::size_t askingBefore = asking.count();
    const std::size_t otherBefore = other.count();
    const auto file = fixture.node->paths.nodeSettingsFile();

    fixture.say(asking, {M::GetNodeSettings{}});
    // Accepted, but it changes nothing: only the asker hears back, and no file is written. The
    // unknown effort after it is refused with an error.
    fixture.say(asking, {M::SetNodeSettings{{.model = "default"}}});
    fixture.say(asking, {M::SetNodeSettings{{.effort = "huge"}}});
    EXPECT_EQ(asking.types(askingBefore),
              (std::vector<std::string>{"nodeSettings", "nodeSettings", "error"}));
    EXPECT_EQ(other.count(), otherBefore);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing changed, nothing written";

    // The first real change, so it reaches both devices and the disk. It also turns shells off,
    // which the refusal at the end of the test depends on.
    fixture.say(asking, {M::SetNodeSettings{{.model = "opus", .allowShells = false}}});
    for (const Device* device : {&asking, &other}) {
        const auto last = device->received().back();
        const auto& sent = std::get<ServerMessage::NodeSettings>(last.kind).settings;
        EXPECT_EQ(sent.model, "opus");
        EXPECT_FALSE(sent.allowShells);
    }
    EXPECT_EQ(NodeSettings::load(file).model, "opus");

    const std::size_t before = asking.count();
    fixture.say(asking, {M::OpenMachineShell{}});
    const auto answers = asking.received(before);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::get<ServerMessage::Error>(answers[0].kind).message, "이 PC는 셸 열기를 꺼 두었어요. 그 PC의 노드 설정에서 켤 수 있어요.");
}

TEST(NodeClients, StopClosesEveryDeviceWithoutSendingAnything) {
    DevicesFixture fixture;
    const Device device = fixture.authenticated();
    const std::size_t before = device.count();
    fixture.run(fixture.node->stop());
    EXPECT_TRUE(device.sink->isClosed());
    // The count is unchanged, so the device learns of the stop from its closed connection alone.
    EXPECT_EQ(device.count(), before);
}

} // namespace vantle::NodeClientsTests
