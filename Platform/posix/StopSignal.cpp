#include "Platform/StopSignal.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace vantle {

namespace {

constexpr int requests[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : requests)
        sigaddset(&signals, signal);
    return signals;
}

} // namespace

void StopSignal::prepare() {
    // A signal that is ignored is dropped when it is raised, before sigwait could take it.
    for (int signal : requests)
        std::signal(signal, SIG_DFL);
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void StopSignal::watch(std::function<void()> stop) {
    std::thread([stop = std::move(stop)] {
        const sigset_t signals = stopSignals();
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        stop();
    }).detach();
}

} // namespace vantle
