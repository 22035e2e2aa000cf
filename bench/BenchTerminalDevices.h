#pragma once

// What the terminal benchmarks share: devices at the far end of loopback connections, spoken to over
// WebSocket as the node speaks to phones, and the figures of this process they report.

#include "Platform/Socket.h"
#include "VantleNodeKit/Node/Hosting/ConnectedDevice.h"
#include "VantleNodeKit/Node/Hosting/WebSocketDevice.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <cstddef>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace vantle::bench {

// One device on 127.0.0.1: the node's end as a connected device, the device's end as a plain socket that
// the benchmark reads, or never reads.
struct LoopbackDevice {
    std::shared_ptr<ConnectedDevice> client;
    std::shared_ptr<Socket> far;
};

class LoopbackDevices {
public:
    LoopbackDevice connect() {
        auto far = Socket::connect("127.0.0.1", listener->localPort());
        auto near = listener->accept();
        auto connection = std::make_shared<WebSocket>(near, false, "", WebSocket::SendLimits{});
        return {std::make_shared<ConnectedDevice>(std::make_shared<WebSocketDevice>(connection)), far};
    }

private:
    std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 64);
};

// Seconds between two moments of a steady clock.
template <class TimePoint>
double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

// User and system time of every thread of this process so far.
inline double processCPUSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Of the calling thread alone: what a benchmark's own device readers spend is not the node's.
inline double threadCPUSeconds() {
    timespec spent{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

// The kernel keeps the highest resident size of the process; this starts it afresh from the current one.
inline void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

} // namespace vantle::bench
