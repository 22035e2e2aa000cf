#pragma once

#include "Platform/Executor.h"

#include <map>
#include <optional>
#include <unordered_map>

namespace vantle {

// Timers by deadline, ties in the order they were added. Not synchronised: its executor locks.
class TimerQueue {
public:
    using Job = Executor::Job;
    using TimePoint = Executor::TimePoint;
    using TimerId = Executor::TimerId;

    TimerId add(TimePoint deadline, Job job);
    // The job of a timer still waiting (empty when there is none), so that the caller can
    // destroy it outside its lock.
    Job remove(TimerId id);
    std::optional<TimePoint> nextDeadline() const;
    // The earliest timer due at `now`, or an empty job.
    Job takeDue(TimePoint now);
    bool empty() const { return byDeadline.empty(); }

private:
    struct Key {
        TimePoint deadline;
        TimerId id;
        auto operator<=>(const Key&) const = default;
    };

    std::map<Key, Job> byDeadline;
    std::unordered_map<TimerId, TimePoint> deadlines;
    TimerId lastId = 0;
};

} // namespace vantle
