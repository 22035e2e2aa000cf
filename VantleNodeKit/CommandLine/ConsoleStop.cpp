#include "VantleNodeKit/CommandLine/ConsoleStop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <thread>

namespace vantle {

namespace {

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&signals, signal);
    return signals;
}

} // namespace

void ConsoleStop::prepare() {
    // A signal that is ignored is dropped when it is raised, before sigwait could take it.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, SIG_DFL);
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void ConsoleStop::install(std::function<void()> stop) {
    std::thread([stop = std::move(stop)] {
        const sigset_t signals = stopSignals();
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        stopAndExit(stop);
    }).detach();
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
