/*
 * Exercises how NetHub parses a window address and how it delivers network states. A
 * ManualExecutor serves as the hub's queue, so published states wait until runUntilIdle and the
 * tests can look at what was sent before and after it. Recording devices keep the states they
 * receive, which shows order, duplicates and what a late subscriber gets.
 */
#include "Platform/ManualExecutor.h"
#include "VantleNodeKit/Net/NetHub.h"
#include "VantleNodeKit/Net/RecordingDevice.h"

#include <gtest/gtest.h>

namespace vantle::NetHubTests {

namespace {

struct Device {
    UUID id = UUID::random();
    std::shared_ptr<test::RecordingNetDevice> sink = std::make_shared<test::RecordingNetDevice>();

    // The states this device was sent, in order.
    std::vector<WireNet> states() const { return sink->received(); }
};

WireNet joined(std::string name) {
    return WireNet{.phase = WireNet::Phase::joined, .name = std::move(name)};
}

} // namespace

TEST(NetHubWindow, ParsesHostAndPortAtTheLastColon) {
    using Window = NetHub::Window;
    struct Case {
        const char* text;
        std::optional<Window> window;
    };
    // A port must be plain digits from 0 to 65535, so 65535 passes and 65536 does not. The host
    // may be empty, and [::1]:0 splits at its last colon, which keeps the brackets in the host.
    const Case cases[] = {
        {"127.0.0.1:41641", Window{"127.0.0.1", 41641}},
        {":80", Window{"", 80}},
        {"[::1]:0", Window{"[::1]", 0}},
        {"host:65535", Window{"host", 65535}},
        {"host:65536", std::nullopt},
        {"host:", std::nullopt},
        {"host", std::nullopt},
        {"host:8x", std::nullopt},
        {"host:-1", std::nullopt},
        {"host: 80", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Window::parse(c.text), c.window) << c.text;
}

TEST(NetHub, OnlyAChangedStateIsDeliveredToDevicesAndThenObservers) {
    ManualExecutor queue;
    NetHub hub(queue);
    Device device;
    std::vector<std::string> order;
    hub.subscribe(device.id, device.sink);
    hub.addObserver([&](const WireNet& state) {
        // The number of sends at this moment proves the order: the device must already have the
        // state when the observer hears of it.
        order.push_back("observer saw " + state.name.value_or("-") + " after " +
                        std::to_string(device.sink->received().size()) + " sends");
    });
    // Gets the starting off state to the device first, so the count the observer sees with a is 2.
    queue.runUntilIdle();

    // The hub starts at off, so publishing off is no change. The return value tells whether the
    // state changed, not whether anything was sent yet.
    EXPECT_FALSE(hub.publish(WireNet::off()));
    EXPECT_TRUE(hub.publish(joined("a")));
    EXPECT_FALSE(hub.publish(joined("a")));
    EXPECT_TRUE(hub.publish(joined("b")));
    EXPECT_EQ(hub.current(), joined("b"));
    // Nothing is sent on the publisher's thread.
    EXPECT_EQ(device.states().size(), 1u);
    queue.runUntilIdle();

    EXPECT_EQ(device.states(), (std::vector<WireNet>{WireNet::off(), joined("a"), joined("b")}));
    EXPECT_EQ(order,
              (std::vector<std::string>{"observer saw a after 2 sends", "observer saw b after 3 sends"}));

    hub.unsubscribe(device.id);
    hub.publish(joined("c"));
    queue.runUntilIdle();
    EXPECT_EQ(device.states().size(), 3u);
}

TEST(NetHub, ADeviceSubscribingBehindAQueuedStateGetsItOnceAndNeverAnOlderOne) {
    ManualExecutor queue;
    NetHub hub(queue);
    Device early, late;
    hub.subscribe(early.id, early.sink);
    hub.publish(joined("a"));
    // The hub already holds a here, while its delivery to early is still queued. The late device
    // must get a once, not again when that delivery runs, and must not see off.
    hub.subscribe(late.id, late.sink);
    hub.publish(joined("b"));
    queue.runUntilIdle();

    EXPECT_EQ(early.states(), (std::vector<WireNet>{WireNet::off(), joined("a"), joined("b")}));
    EXPECT_EQ(late.states(), (std::vector<WireNet>{joined("a"), joined("b")}));
}

} // namespace vantle::NetHubTests
