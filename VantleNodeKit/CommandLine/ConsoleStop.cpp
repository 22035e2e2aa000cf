#include "VantleNodeKit/CommandLine/ConsoleStop.h"

#include "Platform/OnceEvent.h"
#include "Platform/StopSignal.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace vantle {

void ConsoleStop::install(std::function<void()> stop) {
    StopSignal::watch([stop = std::move(stop)] { stopAndExit(stop); });
}

void ConsoleStop::stopAndExit(std::function<void()> stop) {
    auto done = std::make_shared<OnceEvent>();
    std::thread([stop = std::move(stop), done] {
        if (stop)
            stop();
        done->happen();
    }).detach();
    (void)done->waitFor(stopLimit);
    std::fflush(nullptr);
    // The node's threads are still running: static destructors must not run under them.
    std::_Exit(0);
}

} // namespace vantle
