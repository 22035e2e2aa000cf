#pragma once

#include "VantleNodeKit/Node/Hosting/DeviceSink.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vantle::test {

// A device that keeps every message it is sent; it can be told to refuse more text, like a full queue.
// Terminal output stays on its way until the test lets it go out with deliver().
class RecordingSink final : public DeviceSink {
public:
    bool sendText(Message text) override { return record(texts, std::move(text)); }
    bool sendOutput(Message bytes, Written written) override {
        std::lock_guard guard(lock);
        if (closed)
            return false;
        binaries.push_back(*bytes);
        onTheirWay.push_back(std::move(written));
        return true;
    }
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
    // The output sent so far goes out, in order, as a device that reads would take it; what its going out
    // makes the sender send stays on its way. Returns how many frames went out.
    std::size_t deliver() {
        std::vector<Written> going;
        {
            std::lock_guard guard(lock);
            going.swap(onTheirWay);
        }
        for (const Written& written : going)
            written();
        return going.size();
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
    std::vector<Written> onTheirWay;
    bool closed = false;
    bool full = false;
};

} // namespace vantle::test
