#pragma once

#include "VantleNodeKit/Node/Hosting/DeviceSink.h"

#include <mutex>
#include <string>
#include <vector>

namespace vantle::test {

// A device that keeps every message it is sent; it can be told to refuse more, like a full queue.
class RecordingSink final : public DeviceSink {
public:
    bool sendText(Message text) override { return record(texts, std::move(text)); }
    bool sendBinary(Message bytes) override { return record(binaries, std::move(bytes)); }
    void close() override {
        std::lock_guard guard(lock);
        closed = true;
    }
    bool isClosed() const override {
        std::lock_guard guard(lock);
        return closed;
    }

    void refuseMore() {
        std::lock_guard guard(lock);
        full = true;
    }
    std::vector<std::string> binaryMessages() const {
        std::lock_guard guard(lock);
        return binaries;
    }
    std::vector<std::string> textMessages() const {
        std::lock_guard guard(lock);
        return texts;
    }

private:
    bool record(std::vector<std::string>& into, Message message) {
        std::lock_guard guard(lock);
        if (closed || full)
            return false;
        into.push_back(*message);
        return true;
    }

    mutable std::mutex lock;
    std::vector<std::string> texts;
    std::vector<std::string> binaries;
    bool closed = false;
    bool full = false;
};

} // namespace vantle::test
