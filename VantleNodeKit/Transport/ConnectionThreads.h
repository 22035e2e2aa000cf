#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vantle {

// Runs each connection on a thread of its own at once, never queued behind another
// connection. A thread that is done waits a while for the next connection before it
// ends: handing a connection to a waiting thread costs one wake-up, while a new thread on
// a busy machine first waits behind the running threads' time slices, milliseconds for
// every connection.
class ConnectionThreads {
public:
    using Job = std::function<void()>;

    // Threads kept waiting at most, and how long each waits before it ends.
    static constexpr std::size_t maxIdle = 32;
    static constexpr std::chrono::seconds idleLimit{10};

    ConnectionThreads();
    // Ends the waiting threads, as stop does.
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Starts the job on a waiting thread or a new one. False when no thread could be made;
    // the job has then not run.
    bool run(Job job);
    // Waiting threads end now, busy ones when their job is done; later jobs get new threads.
    void stop();
    // Threads waiting for a job.
    std::size_t idle() const;

private:
    struct Shared;

    static void work(std::shared_ptr<Shared> shared, Job job);

    std::shared_ptr<Shared> shared_;
};

} // namespace vantle
