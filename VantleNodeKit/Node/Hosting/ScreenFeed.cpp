#include "VantleNodeKit/Node/Hosting/ScreenFeed.h"

#include <algorithm>

namespace vantle {

ScreenFeed::ScreenFeed(HeadlessScreen& screen) : ScreenFeed(screen, Pacing{}) {}

ScreenFeed::ScreenFeed(HeadlessScreen& screen, Pacing pacing)
    : screen(screen), pacing(pacing), thread([this] { run(); }) {}

ScreenFeed::~ScreenFeed() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void ScreenFeed::push(std::string_view bytes, const std::function<std::string()>& newest) {
    bool wasEmpty = false;
    {
        std::lock_guard guard(lock);
        wasEmpty = backlog.empty();
        lastPush = Clock::now();
        if (backlogBytes + bytes.size() > backlogLimit) {
            backlog.clear();
            Piece restart{newest(), true, lastPush};
            backlogBytes = restart.bytes.size();
            backlog.push_back(std::move(restart));
        } else {
            backlogBytes += bytes.size();
            backlog.push_back(Piece{std::string(bytes), false, lastPush});
        }
    }
    // A feed with something waiting is feeding it, or waiting until a time that more output only puts
    // off: waking it for every chunk of a flood would only cost the flood a switch of threads.
    if (wasEmpty)
        changed.notify_all();
}

bool ScreenFeed::settle(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, limit, [&] { return backlog.empty() && !feeding; });
}

void ScreenFeed::run() {
    std::unique_lock guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return stopping || !backlog.empty(); });
        if (stopping)
            return;
        if (const auto due = catchUpDue(); due && Clock::now() < *due) {
            changed.wait_until(guard, *due);
            continue;
        }
        Piece piece = std::move(backlog.front());
        backlog.pop_front();
        backlogBytes -= piece.bytes.size();
        feeding = true;
        guard.unlock();
        if (piece.restart)
            screen.restart(piece.bytes);
        else
            screen.feed(piece.bytes);
        guard.lock();
        feeding = false;
        changed.notify_all();
    }
}

std::optional<ScreenFeed::Clock::time_point> ScreenFeed::catchUpDue() const {
    // While the flood that made the screen start again goes on, parsing would only be thrown away at
    // the next fresh start; while any flood goes on, parsing takes a core from it. Output that keeps
    // trickling in does not hold the screen back for long, though.
    const Piece& front = backlog.front();
    if (!front.restart && backlogBytes <= floodBytes)
        return std::nullopt;
    return std::min(lastPush + pacing.quiet, front.queuedAt + pacing.longest);
}

} // namespace vantle
