#include "VantleNodeKit/Node/Hosting/ScreenFeed.h"

#include <algorithm>

namespace vantle {

ScreenFeed::ScreenFeed(HeadlessScreen& screen) : screen(screen), thread([this] { run(); }) {}

ScreenFeed::~ScreenFeed() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void ScreenFeed::push(std::string_view bytes, const std::function<std::string()>& newest) {
    {
        std::lock_guard guard(lock);
        lastPush = Clock::now();
        if (backlogBytes + bytes.size() > backlogLimit) {
            backlog.clear();
            Piece restart{newest(), true, lastPush};
            backlogBytes = restart.bytes.size();
            backlog.push_back(std::move(restart));
        } else {
            backlogBytes += bytes.size();
            backlog.push_back(Piece{std::string(bytes)});
        }
    }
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
        // While the flood that made the screen start again goes on, parsing would only be thrown away at
        // the next fresh start. Output that keeps trickling in after it does not hold the screen back for
        // long, though.
        if (const Piece& front = backlog.front(); front.restart) {
            const auto due = std::min(lastPush + quietBeforeRestart, front.queuedAt + longestRestartDelay);
            if (Clock::now() < due) {
                changed.wait_until(guard, due);
                continue;
            }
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

} // namespace vantle
