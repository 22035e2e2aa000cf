/*
 * Checks when the node sends state, chat and session details, and to whom. The node remembers what
 * it last published and stays silent while nothing has changed; chat and details go to the devices
 * focused on that session, state to authenticated ones. Tests change a host's data directly, which
 * sends nothing by itself, then publish or let the ticker run. They compare each device's message
 * count with one noted before, so what the greeting or a focus sent does not disturb the result.
 */
#include "NodeFixture.h"
#include "Support/Eventually.h"

#include <array>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantle::NodePublishingTests {

namespace {

using namespace std::chrono_literals;
using test::Device;
using test::NodeFixture;
using M = ClientMessage;

TranscriptEntry said(std::string id, std::string text) {
    return {TranscriptEntry::UserText{std::move(id), std::move(text)}};
}
TranscriptEntry answered(std::string id, std::string text) {
    return {TranscriptEntry::AssistantText{std::move(id), std::move(text)}};
}

struct PublishingFixture : NodeFixture {
    // The focus has to follow the login. It sends messages of its own, so tests take their counts
    // after this returns.
    Device authenticated(std::optional<UUID> focus = std::nullopt) {
        Device device;
        node->connect(device.client);
        const std::string token = node->pairing.pair(node->pairing.issueCode(), "폰").value().token;
        run(node->receive({M::Auth{token}}, device.client));
        if (focus)
            run(node->receive({M::Focus{*focus}}, device.client));
        return device;
    }
    // One more session in the fixture's workspace, stopped so that it has no host.
    void listWithoutHost(const UUID& session) {
        addListedSession({session, UUID::random(), std::string("제목")});
        node->stopSession(session);
    }
};

} // namespace

TEST(NodePublishing, StateGoesOutOnlyWhenItChangedAndOnlyToAuthenticatedDevices) {
    PublishingFixture fixture;
    // Connected but never logged in: its count has to stay at zero through the whole test.
    Device stranger;
    fixture.node->connect(stranger.client);
    const Device device = fixture.authenticated();
    const std::size_t greeted = device.count();

    fixture.node->publishState();
    // Nothing changed since the line before, so this one sends nothing.
    fixture.node->publishState();
    EXPECT_EQ(device.types(greeted), std::vector<std::string>{"state"}) << "the first publish always sends";

    // A change while nobody listens still moves the remembered state on.
    fixture.node->disconnect(device.client);
    fixture.addSession();
    fixture.listWithoutHost(UUID::random());
    fixture.node->publishState();
    fixture.node->connect(device.client);
    fixture.node->publishState();
    EXPECT_EQ(device.count(), greeted + 1);
    EXPECT_EQ(stranger.count(), 0u);
}

TEST(NodePublishing, TheStateListsEverySessionEvenWithoutAHost) {
    PublishingFixture fixture;
    const auto host = fixture.addSession();
    const UUID withoutHost = UUID::random();
    fixture.listWithoutHost(withoutHost);
    // The first thing the user said becomes the title of this session, while the one without a
    // host keeps the title it was listed with.
    host->core.show(ChatLog::empty().appending({said("u1", "첫 질문")}));

    // Built directly, with no device connected, so the result does not depend on what was
    // published earlier.
    const WireState state = fixture.node->makeState();
    EXPECT_EQ(state.nodeID, fixture.node->identity().id);
    EXPECT_FALSE(state.usage);
    ASSERT_EQ(state.workspaces.size(), 1u);
    EXPECT_EQ(state.workspaces[0].id, fixture.workspace);
    const auto& sessions = state.workspaces[0].sessions;
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, host->id);
    EXPECT_EQ(sessions[0].title, "첫 질문");
    // The process was never started, so the session is not starting.
    EXPECT_FALSE(sessions[0].starting);
    EXPECT_EQ(sessions[1].id, withoutHost);
    EXPECT_EQ(sessions[1].title, "제목");
    EXPECT_EQ(sessions[1].display.state, WireDisplay::State::idle);
    EXPECT_EQ(sessions[1].runningAgents, 0);
}

TEST(NodePublishing, ChatGoesToFocusedDevicesAsTheChangedTail) {
    PublishingFixture fixture;
    const auto host = fixture.addSession();
    // Shown before the device focuses, so the focus itself delivers these two entries and becomes
    // the point later changes are measured from.
    host->core.show(ChatLog::empty().appending({said("u1", "하나"), answered("a1", "둘")}));
    const Device looking = fixture.authenticated(host->id);
    const Device elsewhere = fixture.authenticated();
    const std::size_t lookingBefore = looking.count();
    const std::size_t elsewhereBefore = elsewhere.count();

    fixture.node->publishChat(host->id);
    EXPECT_EQ(looking.count(), lookingBefore) << "the focus already sent this chat";

    host->core.show(host->core.chat.appending({said("u2", "셋"), answered("a2", "넷")}));
    fixture.node->publishChat(host->id);
    // The first call already sent this tail, so the second adds no message.
    fixture.node->publishChat(host->id);
    const auto messages = looking.received(lookingBefore);
    ASSERT_EQ(messages.size(), 1u);
    const auto& delta = std::get<ServerMessage::Chat>(messages[0].kind).delta;
    // Above zero means the unchanged beginning was left out; a whole chat starts at 0.
    EXPECT_GT(delta.from, 0);
    // The segments run from the first changed one to the end, so the start and their number add up
    // to the total.
    EXPECT_EQ(delta.total, delta.from + static_cast<std::int64_t>(delta.segments.size()));
    EXPECT_EQ(elsewhere.count(), elsewhereBefore);

    // Nobody looking: the chat moves on, and the next device to focus gets all of it.
    fixture.node->disconnect(looking.client);
    host->core.show(host->core.chat.appending({said("u3", "다섯")}));
    fixture.node->publishChat(host->id);
    // An unknown session is passed over without a message or a failure.
    fixture.node->publishChat(UUID::random());
    const Device later = fixture.authenticated(host->id);
    // Position 4 is the chat: the login and the focus send four other messages before it. std::get
    // throws if that order changes.
    const auto whole = std::get<ServerMessage::Chat>(later.received()[4].kind).delta;
    EXPECT_EQ(whole.from, 0);
    // The one entry added while nobody looked makes one more segment.
    EXPECT_EQ(whole.total, delta.total + 1);
}

TEST(NodePublishing, EveryBroadcastGoesToEachDeviceAsTheSameBytes) {
    PublishingFixture fixture;
    const auto host = fixture.addSession();
    const Device first = fixture.authenticated(host->id);
    const Device second = fixture.authenticated(host->id);
    WireNet joined{.phase = WireNet::Phase::joined};
    joined.machines = {WireNet::Machine{.id = "m1", .name = "사무실 PC", .online = true}};

    // Each broadcast, by the type of the one message it sends every device.
    const std::pair<std::string, std::function<void()>> broadcasts[] = {
        {"state",
         [&] {
             fixture.listWithoutHost(UUID::random());
             fixture.node->publishState();
         }},
        {"chat",
         [&] {
             host->core.show(ChatLog::empty().appending({said("u1", "하나")}));
             fixture.node->publishChat(host->id);
         }},
        {"session",
         [&] {
             host->notice = "알림";
             fixture.node->publishDetail(host->id);
         }},
        {"net",
         [&] {
             fixture.node->net->hub().publish(joined);
             // The hub's change reaches the devices through the executor, so it has to run before
             // the counts are read.
             fixture.executor.runUntilIdle();
         }},
        {"ports",
         [&] {
             // Only the first device asks, yet the new list goes to both.
             fixture.run(fixture.node->receive({M::OpenPort{"m1", 3000, std::nullopt}}, first.client));
         }},
    };
    for (const auto& [type, broadcast] : broadcasts) {
        const std::size_t firstBefore = first.count();
        const std::size_t secondBefore = second.count();
        broadcast();
        // Joining a network also sends the first list of tunnels.
        const std::vector<std::string> types = first.types(firstBefore);
        ASSERT_FALSE(types.empty()) << type;
        // Only the front is compared, because more messages may follow the one named.
        EXPECT_EQ(types.front(), type);
        const auto firstSent = first.sink->textBuffers();
        const auto secondSent = second.sink->textBuffers();
        // Ends the test on a different number of messages, so the loop below cannot read past the
        // second device's buffers.
        ASSERT_EQ(secondSent.size() - secondBefore, types.size()) << type;
        // Each device has its own starting position, as their earlier counts may differ; the
        // buffers are paired by their distance from it.
        for (std::size_t index = 0; index < types.size(); ++index)
            EXPECT_EQ(firstSent[firstBefore + index], secondSent[secondBefore + index])
                << "\"" << types[index] << "\" was encoded for each device";
    }
}

TEST(NodePublishing, TheTickerSendsADetailOnlyWhenItChangedOncePerSessionInView) {
    PublishingFixture fixture;
    const auto host = fixture.addSession();
    const auto other = fixture.addSession();
    const Device first = fixture.authenticated(host->id);
    const Device second = fixture.authenticated(host->id);
    const Device third = fixture.authenticated(other->id);
    // The start's installation check tells every device the state and the settings.
    fixture.run(fixture.node->start(7780));
    const std::size_t before = first.count();

    // Focus sends its detail without remembering it, so the first tick sends it to all who look.
    fixture.executor.advance(1s);
    EXPECT_EQ(first.count(), before + 1);
    // Noted after the first tick, when the details are remembered; from here on only a change may
    // raise a count.
    const std::array seen{first.count(), second.count(), third.count()};
    // Time for several ticks, none of which finds anything new to send.
    fixture.executor.advance(3s);
    EXPECT_EQ((std::array{first.count(), second.count(), third.count()}), seen);

    // Set on the host without publishing, so the ticker has to notice the difference itself.
    host->notice = "알림";
    fixture.executor.advance(1s);
    const auto messages = first.received(seen[0]);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::get<ServerMessage::Session>(messages[0].kind).detail.notice, "알림");
    // Both devices looking at this session get the same single message, while the one looking at
    // the other session gets none.
    EXPECT_EQ(second.received(seen[1]), messages);
    EXPECT_EQ(third.count(), seen[2]);
}

TEST(NodePublishing, TheDetailReadsThePermissionModeFromTheScreenFirst) {
    PublishingFixture fixture;
    const auto host = fixture.addSession();
    // With no process running the screen names no mode, so the stored one is used.
    host->core.permissionMode = PermissionMode::plan;
    EXPECT_EQ(fixture.node->makeDetail(host->id)->permissionMode, "plan");

    // The printed words stand in for claude's status line and win over the stored plan. The sleep
    // keeps the terminal alive while it is read, and exec puts it in the shell's place, so no
    // child is left over.
    host->pty->start("/bin/sh", {"-c", "printf 'accept edits on'; exec sleep 30"}, {}, "/");
    // The shell is a real process whose output arrives in its own time, so the detail is made
    // again until the text is there.
    EXPECT_TRUE(test::eventually(
        [&] { return fixture.node->makeDetail(host->id)->permissionMode == "acceptEdits"; }));
    // An unknown session gives an empty result, which callers have to check before they use it.
    EXPECT_FALSE(fixture.node->makeDetail(UUID::random()));
}

} // namespace vantle::NodePublishingTests
