#include "VantleNodeKit/Net/WebSocketPump.h"

#include <thread>

namespace vantle {

namespace {

void copy(WebSocket& from, WebSocket& to) {
    while (auto message = from.receive())
        to.send(*message);
}

} // namespace

void WebSocketPump::join(const std::shared_ptr<WebSocket>& near, const std::shared_ptr<WebSocket>& far) {
    std::thread back([near, far] {
        copy(*far, *near);
        near->close();
    });
    copy(*near, *far);
    // Closing the far side ends the other copy's wait for it, so the thread is joined at once.
    far->close();
    near->close();
    back.join();
}

} // namespace vantle
