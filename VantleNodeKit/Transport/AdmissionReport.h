#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Tells the node's log what admission closed: how many connections, from which addresses and
// why, in one line at most once every `period`. A crowd of peers is thousands of closings a
// second, and a line for each would flood the log it is meant to inform.
class AdmissionReport {
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(std::string_view line)>;

    enum class Reason {
        // A connection without its head gave way to newer ones.
        crowdedOut,
        // A head did not arrive whole in time.
        headLate,
        // An unproven request's body, or its WebSocket's first message, did not arrive whole in time.
        restLate,
        // An unproven request sent far more than its body or first message may hold.
        restOverflowed,
        // A whole request found no place before its head deadline.
        noPlace,
        // A stranger's waiting connection was closed to make room for a newcomer.
        madeRoom,
        // A connection that proved itself after its head (a WebSocket's authentication) found its proof
        // holding its share of places already.
        overShare,
    };

    static constexpr std::chrono::milliseconds defaultPeriod{5'000};
    // Addresses named in a line, those with the most closings first; the rest are only counted.
    static constexpr std::size_t namedAddresses = 5;

    explicit AdmissionReport(Writer writer, std::chrono::milliseconds period = defaultPeriod);

    // Counts a closing; writes the line when one is due.
    void note(Reason reason, const std::string& address, Clock::time_point now = Clock::now());
    // Writes what was counted when a line is due.
    void flush(Clock::time_point now = Clock::now());

private:
    // The line to write when one is due, what it counts then forgotten; with lock_ held.
    std::string takeLineIfDue(Clock::time_point now);
    void write(const std::string& line) const;

    const Writer writer_;
    const std::chrono::milliseconds period_;
    std::mutex lock_;
    std::map<Reason, std::size_t> byReason_;       // guarded by lock_
    std::map<std::string, std::size_t> byAddress_; // guarded by lock_
    std::size_t closed_ = 0;                       // guarded by lock_
    // Whether closings wait to be written. Every accepting thread flushes on each of its rounds,
    // and nearly always nothing waits: that is learnt without queueing for the lock.
    std::atomic<bool> waiting_{false};
    std::optional<Clock::time_point> lastWritten_; // guarded by lock_
};

} // namespace vantle
