#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"

#include "Wire/TerminalFrame.h"

namespace vantle {

TerminalFanout::TerminalFanout(UUID session, std::size_t capacity) : terminal(session), ring(capacity) {}

void TerminalFanout::output(std::string_view data) {
    std::lock_guard guard(lock);
    ring.append(data);
    if (clients.empty())
        return;
    const auto frame = std::make_shared<const std::string>(TerminalFrame::encode(terminal, data));
    for (const auto& [id, client] : clients) {
        // A closed device stays attached until its owner detaches it, and is skipped meanwhile.
        if (!client->sink().isClosed())
            client->sendBinary(frame);
    }
}

void TerminalFanout::attach(std::shared_ptr<ScreenClient> client) {
    std::lock_guard guard(lock);
    std::string replay = TerminalFrame::encode(terminal, {});
    ring.appendContentsTo(replay);
    client->sendBinary(std::make_shared<const std::string>(std::move(replay)));
    clients.insert_or_assign(client->id(), std::move(client));
}

void TerminalFanout::detach(const UUID& clientID) {
    std::lock_guard guard(lock);
    clients.erase(clientID);
}

void TerminalFanout::clearRecord() {
    std::lock_guard guard(lock);
    ring.clear();
}

std::vector<UUID> TerminalFanout::attached() const {
    std::lock_guard guard(lock);
    std::vector<UUID> ids;
    for (const auto& [id, client] : clients)
        ids.push_back(id);
    return ids;
}

} // namespace vantle
