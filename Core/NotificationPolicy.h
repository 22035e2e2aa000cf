#pragma once

#include "Core/SessionDisplay.h"
#include "Core/UserNotice.h"

#include <optional>
#include <string>

namespace vantle {

// Decides whether a change of a session's display deserves a notice: when the session starts
// waiting for an approval, and when it finishes its work; never while the user looks at the app.
struct NotificationPolicy {
    static std::optional<UserNotice> notice(const std::string& workspaceName, const SessionDisplay& from,
                                            const SessionDisplay& to, bool appIsActive,
                                            const std::optional<std::string>& lastMessage);
};

} // namespace vantle
