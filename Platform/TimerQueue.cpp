/*
 * Keeps two maps in step: one ordered by deadline and then id, whose first entry is the next
 * timer, and one from id to deadline, which lets a timer be removed by id alone.
 */
#include "Platform/TimerQueue.h"

namespace vantle {

TimerQueue::TimerId TimerQueue::add(TimePoint deadline, Job job) {
    TimerId id = ++lastId;
    byDeadline.emplace(Key{deadline, id}, std::move(job));
    deadlines.emplace(id, deadline);
    return id;
}

TimerQueue::Job TimerQueue::remove(TimerId id) {
    auto found = deadlines.find(id);
    if (found == deadlines.end())
        return {};
    // The ordered map can only be searched by the full key, hence the stored deadline.
    auto node = byDeadline.extract(Key{found->second, id});
    deadlines.erase(found);
    return std::move(node.mapped());
}

std::optional<TimerQueue::TimePoint> TimerQueue::nextDeadline() const {
    if (byDeadline.empty())
        return std::nullopt;
    return byDeadline.begin()->first.deadline;
}

TimerQueue::Job TimerQueue::takeDue(TimePoint now) {
    if (byDeadline.empty() || byDeadline.begin()->first.deadline > now)
        return {};
    auto node = byDeadline.extract(byDeadline.begin());
    deadlines.erase(node.key().id);
    return std::move(node.mapped());
}

} // namespace vantle
