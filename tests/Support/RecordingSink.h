#pragma once

#include "VantleNodeKit/Node/Hosting/DeviceSink.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantle::test {

// A device that keeps every message it is sent; it can be told to refuse more text, like a full queue.
// Terminal output stays on its way until the test lets it go out with deliver(), and can be withdrawn
// until then: it is then no longer among the messages kept.
class RecordingSink final : public DeviceSink {
public:
    bool sendText(Message text) override {
        std::lock_guard guard(lock);
        if (closed || full)
            return false;
        texts.push_back(std::move(text));
        return true;
    }
    bool sendOutput(Message bytes, Written written, Stream stream) override {
        std::lock_guard guard(lock);
        if (closed)
            return false;
        outputs.push_back({*bytes, std::move(written), stream});
        return true;
    }
    std::size_t withdrawOutput(Stream stream) override {
        std::lock_guard guard(lock);
        return std::erase_if(
            outputs, [stream](const Output& output) { return !output.goneOut && output.stream == stream; });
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
            for (Output& output : outputs) {
                if (!std::exchange(output.goneOut, true))
                    going.push_back(std::move(output.written));
            }
        }
        for (const Written& written : going)
            written();
        return going.size();
    }
    std::vector<std::string> binaryMessages() const {
        std::lock_guard guard(lock);
        std::vector<std::string> binaries;
        for (const Output& output : outputs)
            binaries.push_back(output.bytes);
        return binaries;
    }
    std::vector<std::string> textMessages() const {
        std::lock_guard guard(lock);
        std::vector<std::string> copies;
        for (const Message& text : texts)
            copies.push_back(*text);
        return copies;
    }
    // The text messages as they were handed over, to tell whether devices were sent the same bytes.
    std::vector<Message> textBuffers() const {
        std::lock_guard guard(lock);
        return texts;
    }

private:

    mutable std::mutex lock;
    struct Output {
        std::string bytes;
        Written written;
        Stream stream;
        bool goneOut = false;
    };

    std::vector<Message> texts;
    std::vector<Output> outputs;
    bool closed = false;
    bool full = false;
};

} // namespace vantle::test
