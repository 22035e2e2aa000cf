// The node settings as devices change and see them.

#include "Platform/AtomicFile.h"
#include "Platform/NodeLog.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

namespace vantle {

// A refused, unchanged or unsaved request is answered to the asking device alone. An applied one
// has no separate reply: publishSettings tells every authenticated device, the asker included.
Task<void> Node::changeSettings(WireNodeSettingsChange change, std::shared_ptr<ConnectedDevice> client) {
    const auto answer = [&client](ServerMessage message) {
        if (client)
            client->send(message);
    };
    const bool direct = !client || !client->peer();
    auto changed = settings.applying(change, direct);
    if (!changed) {
        answer({ServerMessage::Error{changed.error().message}});
        co_return;
    }
    // Answered directly, since publishSettings would find nothing new to send.
    if (*changed == settings) {
        answer({ServerMessage::NodeSettings{wireSettings()}});
        co_return;
    }
    // Written before settings is replaced, so a failed write leaves the node running on its old
    // values.
    if (auto saved = AtomicFile::replace(paths.nodeSettingsFile(), changed->encoded()); !saved) {
        answer({ServerMessage::Error{"설정을 저장하지 못했어요: " + saved.error().systemWords()}});
        co_return;
    }
    // Both comparisons need the old and the new values, so they come before the move. Shells going
    // from allowed to not allowed closes the open ones; the reverse closes nothing.
    const bool shellsTurnedOff = settings.allowShells && !changed->allowShells;
    const bool claudeMoved = settings.claudePath != changed->claudePath;
    settings = std::move(*changed);
    NodeLog::info("노드 설정을 바꿨어요");
    if (shellsTurnedOff)
        shells->closeAll();
    publishSettings();
    if (!claudeMoved)
        co_return;
    // The claude found may be another one now.
    co_await checkSetup();
    publishSettings();
}

// The last wire field comes from setupCheck, so this can have news even when the settings
// themselves did not change.
void Node::publishSettings() {
    WireNodeSettings wire = wireSettings();
    if (sentSettings == wire)
        return;
    sentSettings = wire;
    const ServerMessage message{ServerMessage::NodeSettings{std::move(wire)}};
    ConnectedDevice::sendToEach(authenticatedClients(), message);
}

WireNodeSettings Node::wireSettings() const {
    return {settings.model,
            settings.permissionMode,
            settings.effort,
            settings.claudePath,
            settings.allowShells,
            settings.allowScreen,
            settings.allowBypassPermissions,
            setupCheck->claudePath()};
}

} // namespace vantle
