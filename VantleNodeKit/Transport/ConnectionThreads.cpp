#include "VantleNodeKit/Transport/ConnectionThreads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantle {

// What the threads share; it outlives the owner while any of them still runs.
struct ConnectionThreads::Shared {
    std::mutex lock;
    std::condition_variable handedOver;
    std::deque<Job> jobs;    // guarded by lock; never more than `waiting`
    std::size_t waiting = 0; // guarded by lock
    bool stopped = false;    // guarded by lock
};

ConnectionThreads::ConnectionThreads() : shared_(std::make_shared<Shared>()) {}

ConnectionThreads::~ConnectionThreads() {
    stop();
}

bool ConnectionThreads::run(Job job) {
    bool handedOver = false;
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->waiting > shared_->jobs.size()) {
            shared_->jobs.push_back(std::move(job));
            handedOver = true;
        }
    }
    if (handedOver) {
        shared_->handedOver.notify_one(); // outside the lock, which the woken thread takes at once
        return true;
    }
    try {
        std::thread(work, shared_, std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void ConnectionThreads::stop() {
    std::lock_guard guard(shared_->lock);
    shared_->stopped = true;
    shared_->handedOver.notify_all();
}

std::size_t ConnectionThreads::idle() const {
    std::lock_guard guard(shared_->lock);
    return shared_->waiting - shared_->jobs.size();
}

void ConnectionThreads::work(std::shared_ptr<Shared> shared, Job job) {
    while (true) {
        job();
        job = nullptr; // what the job holds is let go before the wait
        std::unique_lock guard(shared->lock);
        if (shared->stopped || shared->waiting - shared->jobs.size() >= maxIdle) {
            return;
        }
        ++shared->waiting;
        shared->handedOver.wait_for(guard, idleLimit,
                                    [&] { return !shared->jobs.empty() || shared->stopped; });
        --shared->waiting;
        if (shared->jobs.empty()) {
            return;
        }
        job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
    }
}

} // namespace vantle
