#pragma once

#include "VantleNodeKit/Net/NetSink.h"

#include <mutex>
#include <vector>

namespace vantle::test {

// A device that keeps every state of the device network it is sent, from whichever thread sends it.
class RecordingNetSink final : public NetSink {
public:
    void sendNet(const WireNet& state) override {
        std::lock_guard guard(lock);
        received.push_back(state);
    }
    std::vector<WireNet> states() const {
        std::lock_guard guard(lock);
        return received;
    }

private:
    mutable std::mutex lock;
    std::vector<WireNet> received;
};

} // namespace vantle::test
