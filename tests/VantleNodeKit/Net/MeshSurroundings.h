#pragma once

#include "Platform/ManualExecutor.h"
#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/NetHub.h"
#include "VantleNodeKit/Net/Pairing.h"

#include <cstdint>
#include <string>

namespace vantle::test {

// What a relaying node has of the device network: its hub (the window and the machines' names), this
// run's mark, and its paired devices, one of which is paired already.
struct MeshSurroundings {
    static constexpr const char* machine = "m1";
    static constexpr const char* machineName = "작업실 PC";

    MeshSurroundings() {
        hub.publish(
            WireNet{.phase = WireNet::Phase::joined,
                    .machines = {WireNet::Machine{.id = machine, .name = machineName, .online = true}}});
    }

    void openWindow(std::uint16_t port) { hub.setWindow(NetHub::Window{"127.0.0.1", port}); }

    ManualExecutor queue; // never run: nobody subscribes
    NetHub hub{queue};
    MeshMark mark;
    Pairing pairing{std::nullopt};
    const std::string token = pairing.issueAppToken("휴대폰", "test").token;
};

} // namespace vantle::test
