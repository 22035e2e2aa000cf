#pragma once

#include "Platform/Process.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace vantle {

// A child's standard output and error, read on the calling thread as the bytes come, together with
// the child's end, so that the bytes and the end keep their order without threads handing over.
struct ProcessOutputs {
    struct Handlers {
        std::function<void(std::string_view)> output;
        std::function<void(std::string_view)> error;
        // Once, as soon as the child has ended; its outputs may still hold bytes.
        std::function<void()> ended;
    };

    // Takes over the child's output and error pipes and reads both until each has ended. Once the
    // child has ended, reading stops after `drainLimit` even so: whatever still holds the pipes then
    // has left the child's group, and what the child itself wrote is in them by then.
    static void read(Process& process, const Handlers& handlers, std::chrono::milliseconds drainLimit);
};

} // namespace vantle
