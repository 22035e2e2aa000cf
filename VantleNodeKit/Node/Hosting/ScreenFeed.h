#pragma once

#include "VantleNodeKit/Node/Hosting/HeadlessScreen.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vantle {

// Feeds a headless screen on a thread of its own, from a bounded backlog, so that the screen, which
// parses slower than a pseudo terminal delivers during a flood, never holds up the bytes on their way
// to devices. During a flood the screen catches up only once the output pauses: parsing beside the
// flood would take a core from the program and from the shell that prints the prompt after an
// interrupt, on a machine with few. A screen that falls too far behind starts again from the newest
// bytes.
class ScreenFeed {
public:
    // When the screen catches up with a flood, or with a fresh start.
    struct Pacing {
        // Once the output has paused this long,
        std::chrono::milliseconds quiet{30};
        // or once the oldest bytes waiting have waited this long.
        std::chrono::milliseconds longest{250};
    };

    // Past this many bytes waiting, the backlog is dropped for a fresh start.
    static constexpr std::size_t backlogLimit = 4 * 1024 * 1024;
    // How much of the newest output a fresh start replays.
    static constexpr std::size_t restartBytes = 256 * 1024;
    // More than this waiting is a flood: more than one read of a pseudo terminal brings (PTYProcess
    // reads 64 KiB at most), so the output comes faster than the screen parses it.
    static constexpr std::size_t floodBytes = 64 * 1024;

    explicit ScreenFeed(HeadlessScreen& screen);
    ScreenFeed(HeadlessScreen& screen, Pacing pacing);
    // Stops the thread after the piece it is feeding; what still waits is dropped, since the screen
    // goes with its feed.
    ~ScreenFeed();
    ScreenFeed(const ScreenFeed&) = delete;
    ScreenFeed& operator=(const ScreenFeed&) = delete;

    // Queues a chunk of output. When the backlog would pass its limit, it is replaced by a fresh start
    // from `newest()`, which gives the newest output including this chunk; it is called here, on the
    // caller's thread, so the caller can read its record under the lock it holds.
    void push(std::string_view bytes, const std::function<std::string()>& newest);
    // Waits until everything queued so far is on the screen; false when `limit` passed first.
    bool settle(std::chrono::milliseconds limit);

private:
    using Clock = std::chrono::steady_clock;

    struct Piece {
        std::string bytes;
        bool restart = false;
        Clock::time_point queuedAt{};
    };

    void run();
    // Whether the piece in front waits for the output to pause, and until when.
    std::optional<Clock::time_point> catchUpDue() const;

    HeadlessScreen& screen;
    const Pacing pacing;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> backlog;
    std::size_t backlogBytes = 0;
    Clock::time_point lastPush{};
    bool feeding = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace vantle
