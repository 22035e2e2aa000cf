#include "VantleNodeKit/Net/WebSocketPump.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantle {

namespace {

// The binary bytes queued for the near side and not yet gone out. Shared with the writer's callbacks,
// which may run after the copy has ended.
class Backlog {
public:
    explicit Backlog(std::size_t limit) : limit(limit) {}

    // Waits until `bytes` more fit (a message of any size fits when nothing is queued); false once
    // the pump is ending.
    bool makeRoom(std::size_t bytes) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return ending || queued == 0 || queued + bytes <= limit; });
        if (ending)
            return false;
        queued += bytes;
        return true;
    }
    void wentOut(std::size_t bytes) {
        std::lock_guard guard(lock);
        queued -= bytes;
        changed.notify_all();
    }
    // Frames dropped with a closed connection never go out: this ends the wait for them.
    void end() {
        std::lock_guard guard(lock);
        ending = true;
        changed.notify_all();
    }

private:
    const std::size_t limit;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t queued = 0; // guarded by lock
    bool ending = false;    // guarded by lock
};

void copy(WebSocket& from, WebSocket& to) {
    while (auto message = from.receive())
        to.send(*message);
}

void copyPaced(WebSocket& from, WebSocket& to, const std::shared_ptr<Backlog>& backlog) {
    while (auto message = from.receive()) {
        if (message->isText()) {
            to.send(*message);
            continue;
        }
        const std::size_t bytes = message->data.size();
        if (!backlog->makeRoom(bytes))
            return;
        if (!to.sendBulk(message->data, [backlog, bytes] { backlog->wentOut(bytes); }))
            backlog->wentOut(bytes);
    }
}

} // namespace

void WebSocketPump::join(const std::shared_ptr<WebSocket>& near, const std::shared_ptr<WebSocket>& far,
                         std::size_t backlog) {
    const auto nearBacklog = std::make_shared<Backlog>(backlog);
    std::thread back([near, far, nearBacklog] {
        copyPaced(*far, *near, nearBacklog);
        near->close();
    });
    copy(*near, *far);
    // Closing the far side ends the other copy's wait for it, so the thread is joined at once; ending
    // the backlog ends a wait for a near side that has closed.
    far->close();
    nearBacklog->end();
    near->close();
    back.join();
}

} // namespace vantle
