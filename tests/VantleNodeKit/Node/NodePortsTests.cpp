/*
 * Checks who may open, close and list port tunnels, and who hears of it. A device without a peer
 * is direct and pairs for a token; one with a peer is relayed through another machine. Tests send
 * client messages through say and read the replies from each device's record, counting from a
 * position noted beforehand. The network has to be joined first, since a tunnel's target is looked
 * up among its machines.
 */
#include "NodeFixture.h"

namespace vantle::NodePortsTests {

namespace {

using test::Device;
using M = ClientMessage;

struct PortsFixture : test::NodeFixture {
    void say(const Device& device, ClientMessage message) {
        run(node->receive(std::move(message), device.client));
    }
    Device authenticated(std::optional<MeshPeer> peer = std::nullopt) {
        Device device(std::move(peer));
        node->connect(device.client);
        // A relayed device sends an empty token, as its peer already names it. A direct one
        // redeems a newly issued code, and value() fails at once if pairing does.
        const std::string token =
            device.client->peer() ? "" : node->pairing.pair(node->pairing.issueCode(), "폰").value().token;
        say(device, {M::Auth{token}});
        return device;
    }
    // This PC in a network with one other machine.
    void join() {
        WireNet net;
        net.phase = WireNet::Phase::joined;
        net.machines = {WireNet::Machine{.id = "m1", .name = "사무실 PC", .online = true}};
        // The hub's news is handled on the executor, so it is run dry before a test relies on the
        // machine being known.
        node->net->hub().publish(net);
        executor.runUntilIdle();
    }
};

// Picks one kind of message out of a device's record in the order sent; from is a position in the
// whole record, such as an earlier count().
template <class Kind>
std::vector<Kind> messagesOf(const Device& device, std::size_t from = 0) {
    std::vector<Kind> found;
    for (const ServerMessage& message : device.received(from))
        if (const auto* kind = std::get_if<Kind>(&message.kind))
            found.push_back(*kind);
    return found;
}

std::vector<std::string> errors(const Device& device, std::size_t from) {
    std::vector<std::string> texts;
    for (const auto& error : messagesOf<ServerMessage::Error>(device, from))
        texts.push_back(error.message);
    return texts;
}

} // namespace

TEST(NodePorts, ADirectDeviceOpensAndClosesTunnelsAndEveryDirectDeviceSeesTheList) {
    PortsFixture fixture;
    const Device opener = fixture.authenticated();
    const Device watcher = fixture.authenticated();
    const Device relayed = fixture.authenticated(MeshPeer{"m2", "집 PC"});
    fixture.join();
    const std::size_t before = opener.count();
    const std::size_t watched = watcher.count();

    // The machine is found by name whatever the case of its letters, and the label loses its outer
    // spaces: "사무실 pc" gives m1 and " 웹 " gives "웹".
    fixture.say(opener, {M::OpenPort{"사무실 pc", 3000, std::string(" 웹 ")}});
    const auto lists = messagesOf<ServerMessage::Ports>(watcher, watched);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].ports.size(), 1u);
    const WirePort opened = lists[0].ports[0];
    EXPECT_EQ(opened.machine, "m1");
    EXPECT_EQ(opened.machineName, "사무실 PC");
    EXPECT_EQ(opened.port, 3000);
    EXPECT_EQ(opened.label, "웹");
    EXPECT_EQ(opener.types(before), std::vector<std::string>{"ports"}) << "success is told by the list alone";

    fixture.say(opener, {M::ClosePort{opened.id}});
    EXPECT_TRUE(messagesOf<ServerMessage::Ports>(watcher).back().ports.empty());
    // The tunnel is already gone, so the same id now gives an error.
    fixture.say(opener, {M::ClosePort{opened.id}});
    fixture.say(opener, {M::OpenPort{"없는 PC", 3000, std::nullopt}});
    fixture.say(opener, {M::OpenPort{"m1", 70000, std::nullopt}});
    EXPECT_EQ(errors(opener, before), (std::vector<std::string>{"그런 포트 연결이 없어요",
                                                                "기기 네트워크에 그런 기기가 없어요: 없는 PC",
                                                                "포트는 1~65535예요: 70000"}));
    // Counted from the start of the record: joining the network sent it no list either.
    EXPECT_TRUE(messagesOf<ServerMessage::Ports>(relayed).empty());
}

TEST(NodePorts, ARelayedDeviceMayListListeningPortsButNotOpenOrCloseTunnels) {
    PortsFixture fixture;
    const Device relayed = fixture.authenticated(MeshPeer{"m2", "집 PC"});
    fixture.join();

    fixture.say(relayed, {M::OpenPort{"m1", 3000, std::nullopt}});
    // Even an unknown id gets the refusal for relayed devices, so that check comes before the
    // lookup.
    fixture.say(relayed, {M::ClosePort{UUID::random()}});
    fixture.say(relayed, {M::ListPorts{"r1"}});
    // Two messages came before the requests, so the replies begin at position 2.
    EXPECT_EQ(relayed.types(2), (std::vector<std::string>{"error", "error", "listening"}));
    EXPECT_EQ(errors(relayed, 2), (std::vector<std::string>(2, std::string("포트 연결은 그 PC에 직접 붙은 화면에서만 열고 닫을 수 있어요"))));
    EXPECT_EQ(messagesOf<ServerMessage::Listening>(relayed).at(0).request, "r1");
    EXPECT_TRUE(fixture.node->ports->list().empty());
}

} // namespace vantle::NodePortsTests
