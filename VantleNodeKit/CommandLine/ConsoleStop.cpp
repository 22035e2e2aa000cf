#include "VantleNodeKit/CommandLine/ConsoleStop.h"

#include "Platform/StopSignal.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <thread>

namespace vantle {

void ConsoleStop::install(std::function<void()> stop) {
    StopSignal::watch([stop = std::move(stop)] { stopAndExit(stop); });
}

void ConsoleStop::stopAndExit(std::function<void()> stop) {
    auto done = std::make_shared<std::binary_semaphore>(0);
    std::thread([stop = std::move(stop), done] {
        if (stop)
            stop();
        done->release();
    }).detach();
    (void)done->try_acquire_for(stopLimit);
    std::fflush(nullptr);
    // The node's threads are still running: static destructors must not run under them.
    std::_Exit(0);
}

} // namespace vantle
